// The zone's tick without a world, on the driven clock: the order of the character updates,
// the player limit with its hold time, the removal pipeline through the fading and deletion
// queues, the keep-alive, the game clock and the sun, levels of detail and shadows, the door
// timers, the away timer and the rebirth countdown, also across the clock's wrap.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/CharacterTestSupport.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/gui/GuiTestSupport.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"
#include "netreplay/ReplayNeighbours.h"
#include "platform/time/Clock.h"

namespace {

using chartest::TestCharacter;
using chartest::TestMyCharacter;
using Lines = std::vector<std::string>;

// A character that writes "update KEY" when the tick updates it and counts its destruction.
class Ticked : public TestCharacter {
public:
    // lines and destroyed are optional; a null pointer skips that record.
    Ticked(uint32_t key, uint8_t charKind, Lines* lines, int* destroyed = nullptr)
        : TestCharacter(key), lines_(lines), destroyed_(destroyed) {
        kind = charKind;
    }
    // Tests compare destroyed against running totals across ticks.
    ~Ticked() override {
        if (destroyed_) ++*destroyed_;
    }
    // The key is recorded before the base update, so the order of lines is the order in which the
    // zone called each character.
    void UpdateCharacter() override {
        if (lines_) lines_->push_back("update " + std::to_string(m_NetKey));
        TestCharacter::UpdateCharacter();
    }

private:
    Lines* lines_;
    int* destroyed_;
};

class TickedMe : public TestMyCharacter {
public:
    TickedMe(uint32_t key, Lines* lines) : TestMyCharacter(key), lines_(lines) {}
    void UpdateCharacter() override {
        lines_->push_back("update me");
        TestMyCharacter::UpdateCharacter();
    }
    // The base records the request in afkRequests, which the away-timer test reads; m_bAway is
    // also set to match it.
    void RequestAFK(bool on, const MoString& message) override {
        TestMyCharacter::RequestAFK(on, message);
        m_bAway = on ? 1 : 0;
    }

private:
    Lines* lines_;
};

// A player whose model stands ready, as after its background load.
class ReadyPlayer : public QelPlayerCharacter {
public:
    // The update tick is stamped at construction, so every player counts as just changed for the
    // limit pass's hold time.
    explicit ReadyPlayer(uint32_t key, float x) {
        m_NetKey = key;
        m_Position = {x, 0.0f, 0.0f};
        m_bModelReady = 1;
        SetLoadedState(true);
        StampUpdateTick();
    }
};

// A zone ticked by hand: the clock is advanced explicitly, and each Tick updates the game timers
// and then the zone frame.
class ZoneTick : public ::testing::Test {
protected:
    ZoneTick() {
        // SetMyCharacter returns a base pointer, cast back to reach the test hooks.
        me = static_cast<TickedMe*>(game.SetMyCharacter(std::make_unique<TickedMe>(1, &updates)));
        zone.m_bGameStarted = 1;
        zone.m_bZoneLoaded = 1;
        // These statics persist across tests, so each test starts with no recent limit pass and a
        // limit of 40.
        QelGameZone::s_nLastLimitPass = 0;
        QelGameZone::s_nShownPlayerLimit = 40;
        render.m_bHighCapacity = 1;
        options.groupQuality = 0;
        // The frame time runs from here.
        game.UpdateGameTimers();
    }
    ~ZoneTick() override {
        // The global is cleared only if a test pointed it at this fixture's window manager, which
        // dies with the fixture.
        if (g_spGuiWindowMgr == &windows) g_spGuiWindowMgr = nullptr;
    }
    // One tick `ms` after the last.
    void Tick(uint32_t ms = 10) {
        // Advancing before UpdateGameTimers makes the frame time exactly ms.
        clock.Advance(ms);
        game.UpdateGameTimers();
        zone.UpdateFrame();
    }
    // Made characters report their destruction into the fixture's destroyed counter.
    std::unique_ptr<Ticked> Make(uint32_t key, uint8_t kind = QelBaseCharacter::kCharKindMonster) {
        return std::make_unique<Ticked>(key, kind, nullptr, &destroyed);
    }
    int HiddenPlayers(const std::vector<QelBaseCharacter*>& players) const {
        int hidden = 0;
        // A player marked remove-ready is the one the limit pass hid.
        for (QelBaseCharacter* p : players) hidden += p->IsRemoveReady() ? 1 : 0;
        return hidden;
    }

    plat::TestClock clock{1000};
    LogCapture log;
    QelRender render;
    QelLightMgr environment;
    QelGameOption options;
    QelGame game;
    Lines updates;
    guitest::Calls calls;
    guitest::TestMgr windows{&calls};
    guitest::RecordingChat chat{&calls};
    TickedMe* me = nullptr;
    int destroyed = 0;
    // Declared last, so the zone and its characters are destroyed before the game, render and
    // light manager it uses.
    QelGameZone zone;
};

// Expected order: the local character first, then players by key (10 before 11 despite insertion
// order), NPCs by key, and the summoned pet last.
TEST_F(ZoneTick, OneTickUpdatesEveryCharacterOnceInItsOrder) {
    zone.InsertPlayer(std::make_unique<Ticked>(11, QelBaseCharacter::kCharKindPlayer, &updates));
    zone.InsertPlayer(std::make_unique<Ticked>(10, QelBaseCharacter::kCharKindPlayer, &updates));
    zone.InsertNonPlayer(std::make_unique<Ticked>(21, QelBaseCharacter::kCharKindMonster, &updates));
    zone.InsertNonPlayer(std::make_unique<Ticked>(20, QelBaseCharacter::kCharKindTalkNpc, &updates));
    zone.InsertSummonPet(10, std::make_unique<Ticked>(30, QelBaseCharacter::kCharKindSummonPet, &updates));
    auto loading = std::make_unique<Ticked>(22, QelBaseCharacter::kCharKindMonster, &updates);
    loading->SetBgLoadingState(true);
    zone.InsertNonPlayer(std::move(loading));
    Tick();
    EXPECT_EQ(updates, (Lines{"update me", "update 10", "update 11", "update 20", "update 21", "update 30"}))
        << "the loading NPC is left alone";
    EXPECT_EQ(zone.GetShownPlayerCount(), 2);
    EXPECT_EQ(zone.m_LoadTokens[0], 1);
    EXPECT_EQ(zone.m_bOneSecond, 0) << "cleared after the walks";

    // Paused or not started: nothing moves.
    updates.clear();
    // Pausing, like clearing m_bGameStarted below, must stop every character update.
    zone.m_bPaused = 1;
    Tick();
    zone.m_bPaused = 0;
    zone.m_bGameStarted = 0;
    Tick();
    EXPECT_TRUE(updates.empty());
}

// Low capacity is three quarters of high (40 to 30, 100 to 75), and a negative level gives the
// level-0 figures.
TEST_F(ZoneTick, TheLimitFormulasAndTheHoldTime) {
    struct Case {
        int32_t level;
        bool high;
        int32_t limit;
    };
    const Case cases[] = {{0, true, 40}, {0, false, 30}, {3, true, 100}, {3, false, 75}, {-2, true, 40}, {-2, false, 30}};
    for (const Case& c : cases) EXPECT_EQ(QelGameZone::ShownPlayerLimit(c.level, c.high), c.limit) << c.level;
    // 45 players over a limit of 40 hold 10500 ms: 10000 plus 100 for each of the 5 extra, with
    // 10000 at or under the limit.
    EXPECT_EQ(QelGameZone::LimitHoldTime(45, 40), 10500u);
    EXPECT_EQ(QelGameZone::LimitHoldTime(40, 40), 10000u);
    EXPECT_EQ(QelGameZone::LimitHoldTime(3, 40), 10000u) << "fewer players than the limit";
    // The option's word 0xFFFF is a level below 0.
    options.groupQuality = 0xFFFF;
    zone.UpdatePlayer();
    EXPECT_EQ(QelGameZone::s_nShownPlayerLimit, 40);
}

TEST_F(ZoneTick, TheNearestPlayersWithinTheLimitStayShownAndTheBoundaryHolds) {
    std::vector<QelBaseCharacter*> players;
    // Players 100 to 144 at x = 10 to 450, so distance grows with the index.
    for (uint32_t i = 0; i < 45; ++i) players.push_back(zone.InsertPlayer(std::make_unique<ReadyPlayer>(100 + i, 10.0f * float(i + 1))));
    // Every player changed at the start: nothing is hidden before 10500 ms have passed.
    Tick(10500);
    EXPECT_EQ(HiddenPlayers(players), 0);
    EXPECT_EQ(zone.GetShownPlayerCount(), 45);
    // The next pass 1 ms later (the time of the last pass forgotten).
    QelGameZone::s_nLastLimitPass = 0;
    Tick(1);
    // The nearest 41 stay shown; in both limit tests the shown count is one above the limit (41
    // for 40, 31 for 30).
    EXPECT_EQ(zone.GetShownPlayerCount(), 41);
    for (size_t i = 0; i < players.size(); ++i) EXPECT_EQ(players[i]->IsRemoveReady(), i >= 41) << i;

    // The four far ones come near, four near ones go far: those leave at the next pass (their
    // last change is old), the newcomers wait for their hold time since being hidden.
    for (size_t i = 0; i < 4; ++i) {
        players[41 + i]->m_Position.x = 1.0f + float(i) * 0.1f;
        players[i]->m_Position.x = 5000.0f + float(i);
    }
    // 37 shown: the four that moved away are hidden at once, and the four that came near are still
    // held after being hidden.
    Tick(300);
    EXPECT_EQ(zone.GetShownPlayerCount(), 37);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(players[i]->IsRemoveReady());
        EXPECT_TRUE(players[41 + i]->IsRemoveReady()) << "held";
    }
    // This tick brings the newcomers to exactly 10500 ms since they were hidden, still held; the 1
    // ms tick after it releases them.
    Tick(10500 - 300);
    EXPECT_EQ(zone.GetShownPlayerCount(), 37);
    QelGameZone::s_nLastLimitPass = 0;
    Tick(1);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(players[41 + i]->IsRemoveReady());
        // IsVisibleReady is true only for the tick of the reload and clears on the next tick.
        EXPECT_TRUE(players[41 + i]->IsVisibleReady()) << "shown through its reload";
    }
    EXPECT_EQ(zone.GetShownPlayerCount(), 41);
    Tick();
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(players[41 + i]->IsVisibleReady()) << "the reload is done";
}

TEST_F(ZoneTick, APartyMemberIsShownFirstAndThePassRunsAtMostEvery200Ms) {
    // The limit is recomputed by the tick: level 0 with low capacity gives 30.
    QelGameZone::s_nShownPlayerLimit = 0;
    options.groupQuality = 0;
    render.m_bHighCapacity = 0;
    std::vector<QelBaseCharacter*> players;
    for (uint32_t i = 0; i < 33; ++i) players.push_back(zone.InsertPlayer(std::make_unique<ReadyPlayer>(100 + i, 10.0f * float(i + 1))));
    // Key 132 is players[32], the farthest player.
    netreplay::AddPartyMember(*me, 132);
    Tick(20000);
    EXPECT_FALSE(players[32]->IsRemoveReady()) << "the farthest, a party member";
    // The 30 nearest (0 to 29) plus the party member stay shown (31); players 30 and 31 are
    // hidden.
    EXPECT_TRUE(players[31]->IsRemoveReady());
    EXPECT_TRUE(players[30]->IsRemoveReady());
    EXPECT_EQ(zone.GetShownPlayerCount(), 31);
    // Two players change places: nothing changes before 200 ms have passed since the pass.
    players[31]->m_Position.x = 0.5f;
    players[0]->m_Position.x = 9000.0f;
    // The clock moves 20 s outside any tick so the hold time has passed; the last pass is then set
    // to now so only the 200 ms spacing holds back the swap.
    clock.Advance(20000);
    QelGameZone::s_nLastLimitPass = plat::GetTickCount();
    // At 200 ms the pass has not run; after 1 ms more it has, and the two players swap.
    Tick(200);
    EXPECT_TRUE(players[31]->IsRemoveReady());
    EXPECT_FALSE(players[0]->IsRemoveReady());
    Tick(1);
    EXPECT_FALSE(players[31]->IsRemoveReady());
    EXPECT_TRUE(players[0]->IsRemoveReady());
}

// Of the two disappearing characters only one leaves per tick; 9 was not marked disappearing and
// stays fading.
TEST_F(ZoneTick, TwoDisappearsInOneTickLeaveTheFadingQueueOnTwoTicks) {
    for (uint32_t key : {7u, 8u}) {
        auto character = Make(key);
        character->m_bDisappearing = 1;
        zone.PushFadingQueue(std::move(character));
    }
    auto fading = Make(9);
    zone.PushFadingQueue(std::move(fading));
    Tick();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(zone.GetFadingCount(), 2u);
    Tick();
    EXPECT_EQ(destroyed, 2);
    Tick();
    EXPECT_EQ(destroyed, 2) << "the third still fades";
    EXPECT_EQ(zone.GetFadingCount(), 1u);
}

TEST_F(ZoneTick, TheDeletionQueueWaitsForLoadsHoldersAndTheZone) {
    // 120 at once go over three ticks.
    for (uint32_t key = 0; key < 120; ++key) zone.PushDeleteQueue(Make(1000 + key));
    const int wanted[] = {50, 100, 120};
    for (int n : wanted) {
        Tick();
        EXPECT_EQ(destroyed, n);
    }
    // A loading one stays until its load ends, whatever its place.
    auto loading = Make(1);
    Ticked* loadingRaw = loading.get();
    loading->SetBgLoadingState(true);
    zone.PushDeleteQueue(std::move(loading));
    auto additional = Make(2);
    Ticked* additionalRaw = additional.get();
    additional->SetAdditionalLoadingState(true);
    zone.PushDeleteQueue(std::move(additional));
    // Only the plain character goes (121); the two still loading stay parked whatever their place
    // in the queue.
    zone.PushDeleteQueue(Make(3));
    Tick();
    EXPECT_EQ(destroyed, 121);
    EXPECT_EQ(zone.GetParkedCount(), 2u);
    loadingRaw->SetBgLoadingState(false);
    additionalRaw->SetAdditionalLoadingState(false);
    // Nothing goes while a zone loads.
    zone.m_bZoneLoaded = 0;
    Tick();
    EXPECT_EQ(destroyed, 121);
    zone.m_bZoneLoaded = 1;
    Tick();
    EXPECT_EQ(destroyed, 123);
    // A character a loader request counts stays parked until the request lets go.
    zone.InsertNonPlayer(Make(4));
    // The resolve pin counts as a loader hold, so the character stays parked until it is reset.
    QelRscPin held = zone.ResolveCharacter(4);
    zone.PushDeleteQueue(zone.TakeNonPlayer(4));
    Tick();
    EXPECT_EQ(destroyed, 123);
    held.Reset();
    Tick();
    EXPECT_EQ(destroyed, 124);
    EXPECT_EQ(zone.GetParkedCount(), 0u);
}

TEST_F(ZoneTick, APlayerLeavingIsLoggedWithItsKey) {
    zone.PushDeleteQueue(std::make_unique<Ticked>(77, QelBaseCharacter::kCharKindPlayer, nullptr, &destroyed));
    Tick();
    EXPECT_EQ(destroyed, 1);
    // A player leaving through the deletion queue logs its key.
    EXPECT_TRUE(log.Has("UpdateDeleteCharQueue CharKey : 77"));
}

TEST_F(ZoneTick, TheKeepAliveComesAfter20SecondsOfFrameTime) {
    // Frames of 250 ms add up exactly.
    for (int n = 0; n < 80; ++n) Tick(250);
    EXPECT_EQ(zone.m_fKeepAlive, 20.0f) << "not before it exceeds 20 s";
    Tick(250);
    EXPECT_EQ(zone.m_fKeepAlive, 0.0f);
    Tick(250);
    EXPECT_EQ(zone.m_fKeepAlive, 0.25f);
}

TEST_F(ZoneTick, TheGameClockMovesTheSunUnlessItIsFrozen) {
    // The light manager instance is the fixture's environment, so the test can read and set it
    // directly.
    ASSERT_EQ(QelLightMgr::GetInstance(), &environment);
    environment.m_nCycleStart = 0;
    Tick();
    const uint32_t start = zone.GetGameClock();
    Tick(250);
    EXPECT_EQ(zone.GetGameClock(), start + 250);
    EXPECT_EQ(environment.m_nElapsed, start + 250);
    // Frozen, the game clock still advances while the environment's elapsed time stays put.
    environment.m_bSunFrozen = 1;
    Tick(100);
    EXPECT_EQ(zone.GetGameClock(), start + 350);
    EXPECT_EQ(environment.m_nElapsed, start + 250) << "frozen";
}

TEST_F(ZoneTick, LevelsOfDetailAndShadowsFollowTheDistances) {
    QelSceneNode node(u"n", nullptr);
    auto made = Make(5);
    made->SetCharNode(&node);
    QelBaseCharacter* npc = zone.InsertNonPlayer(std::move(made));
    me->m_Position = {0.0f, 0.0f, 0.0f};
    render.m_nShadowMode = 3;
    struct Case {
        float x;
        int32_t level;
        bool culled;
    };
    // Squared distances to the eye at the origin: levels above 3000 and 14000, shadows above
    // 8000 from the local player.
    const Case cases[] = {{54.0f, 0, false}, {55.0f, 1, false}, {89.0f, 1, false}, {90.0f, 1, true},
                          {118.0f, 1, true}, {119.0f, 2, true}, {10.0f, 0, false}};
    for (const Case& c : cases) {
        npc->m_Position = {c.x, 0.0f, 0.0f};
        zone.UpdateLOD_Shadow({0.0f, 0.0f, 0.0f});
        EXPECT_EQ(npc->m_nLodLevel, c.level) << c.x;
        EXPECT_EQ(npc->m_bShadowCulled, c.culled) << c.x;
        EXPECT_EQ(node.IsShadowCaster(), !c.culled) << c.x;
    }
    // The local character starts culled and far away, so the tick must clear its culled flag.
    me->m_bShadowCulled = 1;
    me->m_Position = {500.0f, 0.0f, 0.0f};
    zone.UpdateLOD_Shadow({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(me->m_bShadowCulled, 0) << "the local player's own shadow is never culled";
    EXPECT_EQ(me->m_nLodLevel, 0) << "no node, no level";
    // The scene node is a local that dies before the fixture's zone, so the NPC's pointer to it is
    // cleared first.
    npc->SetCharNode(nullptr);
}

TEST_F(ZoneTick, DoorTimersEndAfterTheirDelayAcrossTheClocksWrap) {
    // 50 ms before the 32-bit tick count wraps; door 5 waits 100 ms, door 6 waits 20 ms.
    clock.SetTicks(0xFFFFFFFFull - 50);
    zone.AddDoorTimer(5, true, 100);
    zone.AddDoorTimer(6, false, 20);
    Tick(10);
    EXPECT_EQ(zone.GetDoorTimerCount(), 2u);
    Tick(10);
    // Door 6 ends at exactly its 20 ms delay.
    EXPECT_EQ(zone.GetDoorTimerCount(), 1u);
    Tick(79);
    EXPECT_EQ(zone.GetDoorTimerCount(), 1u) << "99 ms over the wrap";
    Tick(1);
    EXPECT_EQ(zone.GetDoorTimerCount(), 0u);
}

TEST_F(ZoneTick, TheAwayTimerAsksOnceAfter180Seconds) {
    // The away time starts now; at exactly 180000 ms nothing is asked, and after two more ticks
    // there is one request to go away with an empty message.
    zone.m_nAwayStart = plat::TimeGetTime();
    Tick(180000);
    EXPECT_TRUE(me->afkRequests.empty());
    Tick(1);
    Tick(1000);
    ASSERT_EQ(me->afkRequests.size(), 1u);
    EXPECT_TRUE(me->afkRequests[0].first);
    EXPECT_TRUE(me->afkRequests[0].second.empty());
}

TEST_F(ZoneTick, TheRebirthCountdownShowsEachWholeSecondDownToZero) {
    // Sets the global window manager for the chat lines; the fixture's destructor clears it.
    g_spGuiWindowMgr = &windows;
    windows.m_pChatWindowMgr = &chat;
    // The counts shown, one per chat line, from a start with a first gap without ticks.
    const auto run = [&](uint32_t firstGap) {
        // Each run restarts the countdown at the current time with nothing announced yet.
        zone.m_nRebirthStart = plat::TimeGetTime();
        zone.m_nRebirthAnnounced = 0;
        std::vector<int32_t> shown;
        for (int n = 0; n < 1500; ++n) {
            calls.clear();
            Tick(n == 0 ? firstGap : 10);
            for (const std::string& line : calls) {
                EXPECT_EQ(line, "chat 19 IDS_REBIRTHT_MSG");
                // The count shown is 10 minus the seconds announced so far.
                shown.push_back(10 - int32_t(zone.m_nRebirthAnnounced));
            }
        }
        return shown;
    };
    const std::vector<int32_t> everySecond = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    // With ticks: 9 after one second, then one each second, 0 last and nothing after.
    EXPECT_EQ(run(10), everySecond);
    // No tick for 3.5 s: 7 first.
    EXPECT_EQ(run(3500), (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    // Across the clock's wrap.
    clock.SetTicks(0xFFFFFFFFull - 2000);
    EXPECT_EQ(run(10), everySecond);
    zone.m_nRebirthStart = 0;
}

TEST_F(ZoneTick, TheSunSetFollowsTheEnvironmentUnlessLocked) {
    // With the sun fixed, the zone's sun-set flag follows the environment's night flag unless
    // m_bSunSetLock is set.
    environment.m_bSunFixed = 1;
    environment.m_bNight = 1;
    Tick();
    EXPECT_EQ(zone.m_bSunSet, 1);
    zone.m_bSunSetLock = 1;
    environment.m_bNight = 0;
    Tick();
    EXPECT_EQ(zone.m_bSunSet, 1);
    zone.m_bSunSetLock = 0;
    Tick();
    EXPECT_EQ(zone.m_bSunSet, 0);
}

TEST_F(ZoneTick, QuestMarksAreTakenByLoadedTalkNpcs) {
    // Mark 40 is on a talk NPC still loading, 41 on a monster, and 42 on no character in view.
    auto talk = std::make_unique<Ticked>(40, QelBaseCharacter::kCharKindTalkNpc, nullptr);
    talk->SetBgLoadingState(true);
    QelBaseCharacter* npc = zone.InsertNonPlayer(std::move(talk));
    zone.InsertNonPlayer(Make(41));
    zone.SetQuestMark(40, 2);
    zone.SetQuestMark(41, 1);
    zone.SetQuestMark(42, 1);
    Tick();
    // A mark stays dirty until its talk NPC has finished loading and takes it on a later tick.
    EXPECT_EQ(zone.GetQuestMarks().at(40).dirty, 1) << "still loading";
    npc->SetBgLoadingState(false);
    Tick();
    EXPECT_EQ(zone.GetQuestMarks().at(40).dirty, 0);
    EXPECT_EQ(zone.GetQuestMarks().at(41).dirty, 1) << "a monster shows no mark";
    EXPECT_EQ(zone.GetQuestMarks().at(42).dirty, 1) << "not in view";
}

}  // namespace
