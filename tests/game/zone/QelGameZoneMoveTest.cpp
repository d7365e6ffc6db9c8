// Zone moves in the whole game on the demo folder's zones: the recorded road of an enter and
// two moves, what each manager searches after each, the refused proto, the same proto
// again, the tree set present and absent, the admin-level move, the loading pulse, the
// camera's turn and the marks.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/render/QelShaderMgr.h"
#include "game/zone/ZoneTestSupport.h"

namespace {

using zonetest::ZoneFixture;

// What every manager searches, in the order the zone's folder table names them.
class ZoneMoves : public ZoneFixture {};

TEST_F(ZoneMoves, TheRoadOfAnEnterAndTwoMoves) {
    AdoptPlayer();
    const std::vector<std::string> before = zonetest::AllFolders();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    // The loading screen's own 0, the pumps and targets, the mounts, the notices and the fade.
    const std::vector<std::string> firstRoad = {
        "move 0x03000001 100 0 100 0 0", "progress 0 1",     "loading 0",       "loading 5",
        "progress 10 1",                 "loading 5",        "mount zone001.mvd", "progress 35 1",
        "mount Tree_zone001.mvd",        "loading 20",       "progress 70 0.5",
        // The terrain: its zone file's archive while it reads it, the first report of its
        // progress (the clock does not run on), and the archive of the zone information.
        "mount Ezo.mvd", "loading 20", "unmount Ezo.mvd", "mount ZoneEnv.mvd",
        "loading 80",
        "loading 85",                    "progress 80 1",    "progress 85 1",   "loading 87",
        "loading 90",                    "progress 90 1",    "notice 1",        "notice 3",
        "progress 95 1",                 "loading 91",       "loading 92",      "fade 2 1000",
        "loading 95",                    "progress 100 1",   "loading 96",      "loading 100",
        "loaded 0x03000001"};
    EXPECT_EQ(monitor.lines, firstRoad);
    EXPECT_NE(QelLibMain::GetInstance()->FindBgLoader(0), nullptr) << "the loaders attached again";
    EXPECT_TRUE(QelLibMain::GetInstance()->FindBgLoader(0)->IsThrottle());
    EXPECT_EQ(zone->GetMountedZoneProto(), demobuild::kZoneA.proto);
    EXPECT_EQ(QelShaderMgr::GetInstance()->GetEnvCubeTextureName(), u"zone001_cube.dds");
    const std::vector<std::string> afterA = zonetest::AllFolders();
    EXPECT_EQ(afterA.size(), before.size() + 17 + 1) << "the zone's folders and the tree folder";
    EXPECT_TRUE(LogInOrder(
        {"[QelGameZone::MoveZone] After DetachAllBgLoader", "[QelGameZone::MoveZone] Move Zone Start 50331649",
                "[QelGameZone::_MoveZoneClearOldZone] After ClearEnvSceneNode",
                "[QelGameZone::_MoveZoneClearOldZone] After Event_End",
                "[QelGameZone::_MoveZoneClearOldZone] After ClearAllMessages",
                "[QelGameZone::_MoveZoneClearOldZone] After delete NonPlayer",
                "[QelGameZone::_MoveZoneClearOldZone] After m_SelectedTargetList clear",
                "[QelGameZone::_MoveZoneClearOldZone] After CloseAllInventory",
                "[QelGameZone::_MoveZoneClearOldZone] After ClearDendra",
                "[QelGameZone::_MoveZoneClearOldZone] After GetWorldMap Close",
                "[QelGameZone::_MoveZoneClearOldZone] After ClearServerCtrlObject",
                "[QelGame::StartLoading] After m_pMyCharacter clear",
                "****************** First Delete All Rsc Complete ***************", "[QelGame::ShowLoading] ON",
                "(!)Zone Loaded : ", "[QelGame::ShowLoading] OFF"}));

    // To zone B: zone A's tree set and archive go, exactly with their folders.
    monitor.lines.clear();
    EXPECT_TRUE(zone->MoveZone(demobuild::kZoneB.proto, {200.0f, 0.0f, 300.0f}, 1, false));
    EXPECT_EQ(monitor.With("mount"), (std::vector<std::string>{"mount zone101.mvd", "mount Ezo.mvd"}));
    EXPECT_EQ(monitor.With("unmount"),
              (std::vector<std::string>{"unmount Tree_zone001.mvd", "unmount zone001.mvd", "unmount Ezo.mvd"}));
    EXPECT_EQ(zonetest::AllFolders().size(), before.size() + 17);
    EXPECT_EQ(zone->m_nMoveArgument, 1);
    EXPECT_EQ(QelGameZone::s_nPrevZoneProto, demobuild::kZoneA.proto);
    EXPECT_EQ(QelGameZone::s_nCurZoneProto, demobuild::kZoneB.proto);
    EXPECT_EQ(QelGameZone::s_strZoneFolder, u"Zone0002\\");

    // Back to A: what every manager searches is what it searched after the first A.
    EXPECT_TRUE(zone->MoveZone(demobuild::kZoneA.proto, {100.0f, 0.0f, 100.0f}, 0, false));
    EXPECT_EQ(zonetest::AllFolders(), afterA);
}

// A local player that counts the ticks that update it.
class CountedMe : public chartest::TestMyCharacter {
public:
    explicit CountedMe(uint32_t key) : TestMyCharacter(key) {}
    void UpdateCharacter() override {
        ++updates;
        TestMyCharacter::UpdateCharacter();
    }
    int updates = 0;
};

// The road on with the tick: after the start every game tick updates the local player once,
// and the keep-alive goes out when the frames add up to more than 20 s.
TEST_F(ZoneMoves, AfterTheStartTheZoneTicksEachFrame) {
    auto made = std::make_unique<CountedMe>(0x2A);
    made->m_nProto = demobuild::kDemoCharacterProto;
    made->m_Position = {100.0f, 0.0f, 100.0f};
    auto* me = static_cast<CountedMe*>(game->SetMyCharacter(std::move(made)));
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    game->RunLogic();
    EXPECT_EQ(me->updates, 0) << "no tick before the start";
    zone->ReceiveStartGame();
    ASSERT_TRUE(zone->m_bGameStarted);
    // Frames of 250 ms add up exactly: 80 of them make 20 s, the 81st goes over.
    bool keptAlive = false;
    for (int frame = 1; frame <= 81; ++frame) {
        clock.Advance(250);
        game->RunLogic();
        ASSERT_EQ(me->updates, frame);
        if (frame == 80) {
            EXPECT_GT(zone->m_fKeepAlive, 19.0f) << "not before 20 s";
        }
        if (frame == 81) keptAlive = zone->m_fKeepAlive == 0.0f;
    }
    EXPECT_TRUE(keptAlive);
    EXPECT_EQ(zone->GetGameClock(), 80u * 250u);
}

TEST_F(ZoneMoves, AProtoWithoutARowChangesNothing) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    const std::vector<std::string> folders = zonetest::AllFolders();
    QelBaseBgLoader* loader = QelLibMain::GetInstance()->FindBgLoader(0);
    monitor.lines.clear();
    for (uint32_t proto : {0x03000063u, 0x05010001u, 0u}) {
        EXPECT_FALSE(zone->MoveZone(proto, {1.0f, 2.0f, 3.0f}, 4, true));
        EXPECT_EQ(QelLibMain::GetInstance()->FindBgLoader(0), loader) << "no loader detached";
    }
    EXPECT_EQ(monitor.With("move-failed").size(), 3u);
    EXPECT_TRUE(monitor.With("unmount").empty());
    EXPECT_EQ(zonetest::AllFolders(), folders);
    EXPECT_EQ(zone->GetCurrentZoneProto(), demobuild::kZoneA.proto);
    EXPECT_EQ(QelGameZone::s_nCurZoneProto, demobuild::kZoneA.proto);
    EXPECT_EQ(zone->m_bAdminMove, 0);
    EXPECT_TRUE(zone->m_bZoneLoaded);
    EXPECT_EQ(LogCount("Invalid ulZoneProto !!"), 3u);
}

TEST_F(ZoneMoves, TheSameProtoAgainClearsAndReloadsEverything) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    const std::vector<std::string> folders = zonetest::AllFolders();
    monitor.lines.clear();
    EXPECT_TRUE(zone->MoveZone(demobuild::kZoneA.proto, {100.0f, 0.0f, 100.0f}, 0, false));
    EXPECT_EQ(monitor.With("unmount"),
              (std::vector<std::string>{"unmount Tree_zone001.mvd", "unmount zone001.mvd", "unmount Ezo.mvd"}));
    EXPECT_EQ(monitor.With("mount"),
              (std::vector<std::string>{"mount zone001.mvd", "mount Tree_zone001.mvd", "mount Ezo.mvd"}));
    EXPECT_EQ(zonetest::AllFolders(), folders);
}

TEST_F(ZoneMoves, TheAdminLevelMoveTakesTheGamesZoneAndThePlayersPosition) {
    chartest::TestMyCharacter* me = AdoptPlayer(40.0f, 60.0f);
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    me->m_Position = {70.0f, 0.0f, 80.0f};
    game->m_bAdminMoveFlag = 1;
    monitor.lines.clear();
    zone->MoveZone(uint8_t(5));
    EXPECT_EQ(monitor.With("move"), std::vector<std::string>{"move 0x03000001 70 0 80 0 1"});
    EXPECT_EQ(me->m_AuthorityLevel, 5);
    EXPECT_TRUE(LogInOrder({"QelGameZone::MoveZone( BYTE eAddminLevel )::Move Zone Proto 50331649n"}));
    // The move places the player at the position it was given.
    EXPECT_EQ(me->m_Position.x, 70.0f);
}

TEST_F(ZoneMoves, TheLoadingPulseRunsAtMostEvery16Ms) {
    QelGameZone* zone = EnterZone(0);
    ASSERT_NE(zone, nullptr);
    monitor.lines.clear();
    for (int i = 0; i < 10; ++i) {
        zone->LoadingPulse(float(20 + i));
        clock.Advance(5);
    }
    // At 0, 20 and 40 ms of the 50.
    EXPECT_EQ(monitor.lines, (std::vector<std::string>{"loading 20", "loading 24", "loading 28"}));
}

TEST_F(ZoneMoves, TheCameraTurnsToTheFacingWithinTwoPi) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    QelGameCamera* camera = game->GetGameCamera();
    for (float start : {0.0f, 6.2f, -6.2f, 3.1f}) {
        camera->ResetYaw();
        camera->RotateYaw(-start);
        zone->MoveZone(demobuild::kZoneA.proto, {100.0f, 0.0f, 100.0f}, 0, false);
        EXPECT_LE(std::fabs(camera->GetYaw()), 6.2831854f) << start;
        EXPECT_TRUE(std::isfinite(camera->GetYaw())) << start;
    }
}

TEST_F(ZoneMoves, TheZoneMapMarksKeepTheirCodePage949Names) {
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    const std::vector<QelZoneMark>& marks = zone->GetZoneMapMarks();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].index, 1);
    EXPECT_EQ(marks[0].name, u"\uB9C8\uC744");
    EXPECT_EQ(marks[0].rowName, "\xB8\xB6\xC0\xBB");
    EXPECT_EQ(marks[0].flags, 0x10000011u);
    EXPECT_EQ(marks[0].value, 11u);
    EXPECT_EQ(marks[1].name, u"\uC232");
}

class ZoneMoveWithoutTrees : public ZoneFixture {
protected:
    ZoneMoveWithoutTrees() : ZoneFixture(Options()) {}
    static demobuild::DemoOptions Options() {
        demobuild::DemoOptions o;
        o.leaveOut.insert(u"Tree_zone001.mvd");
        return o;
    }
};

TEST_F(ZoneMoveWithoutTrees, NoTreeArchiveMeansNoTrees) {
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(monitor.With("mount zone"), std::vector<std::string>{"mount zone001.mvd"});
    EXPECT_EQ(monitor.With("mount Tree"), std::vector<std::string>{});
    EXPECT_TRUE(zone->GetMountedTreeArchive().empty());
}

}  // namespace
