// The life of the zone in the whole game: enter, leave, enter again and the end of the game;
// the scene's nodes; the shown-player limit; the view range; the loading notices; the end of
// a zone's fade; and a leave that waits for the path-finder thread.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/core/QelLibMain.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/loading/QelBaseBgLoader.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelKeyMap.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelScreenFade.h"
#include "game/shell/QelZoneLoadControl.h"
#include "game/zone/ZoneTestSupport.h"
#include "platform/sync/Sync.h"

namespace {

using zonetest::ZoneFixture;

class ZoneLife : public ZoneFixture {
protected:
    QelSceneNode* Root() const { return game->GetWorld()->GetSceneMgr()->GetRoot(); }
    bool UnderRoot(const char16_t* name) const { return Root()->FindDirectChild(name) != nullptr; }
    // Frames until the running fade ends (the screen fade steps once per render).
    void FinishFade() {
        for (int i = 0; i < 20 && QelScreenFade::Instance()->GetMode() != QelScreenFade::kIdle; ++i) {
            clock.Advance(100);
            game->Render();
        }
    }
};

TEST_F(ZoneLife, EnterLeaveEnterAndTheEndOfTheGame) {
    chartest::TestMyCharacter* me = AdoptPlayer();
    const std::vector<std::string> folders = zonetest::AllFolders();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(game->GetZoneFlow(), zone);
    EXPECT_TRUE(zone->IsEntered());
    for (const char16_t* name : {u"PlayerNode", u"NPCNode", u"FlyObjNode", u"SummonPetNode", u"LootingNode",
                                 u"WorldEffectNode", u"DummyNode", u"PickPoint", u"TerrainTarget", u"BookMark",
                                 u"Hero_42"})
        EXPECT_TRUE(UnderRoot(name)) << plat::Utf16ToUtf8Lossy(name);
    // The target markers are made and taken off the scene.
    EXPECT_FALSE(UnderRoot(u"TargetPoint"));
    EXPECT_FALSE(UnderRoot(u"TargetPointUnder"));
    ASSERT_NE(zone->GetTargetPointNode(), nullptr);
    EXPECT_EQ(zone->GetTargetPointNode()->GetParent(), nullptr);
    EXPECT_FALSE(zone->GetGroupNode(QelGameZone::kPlayerNode)->IsCulled());
    EXPECT_EQ(me->GetCharNode(), Root()->FindDirectChild(u"Hero_42"));
    EXPECT_TRUE(zone->IsMyCharacterBound());
    EXPECT_NE(QelKeyMap::Instance(), nullptr);
    EXPECT_EQ(monitor.With("loaded"), std::vector<std::string>{"loaded 0x03000001"});
    // The character definitions of the zone: an empty list of the character folder.
    ASSERT_NE(zone->GetCharacterOptionList(), nullptr);
    EXPECT_EQ(zone->GetCharacterOptionList()->GetCount(), 0u);
    EXPECT_EQ(zone->GetCharacterOptionList()->GetFolder(), QelCharacterOption::kCharacterFolder);

    // Leave: the nodes and the player's node go, the key map the zone made goes, and so does
    // the option list.
    game->SetNextGameFlow(QelGame::kFlowNone);
    EXPECT_FALSE(zone->IsEntered());
    EXPECT_EQ(zone->GetCharacterOptionList(), nullptr);
    EXPECT_FALSE(UnderRoot(u"PlayerNode"));
    EXPECT_FALSE(UnderRoot(u"Hero_42"));
    EXPECT_EQ(me->GetCharNode(), nullptr);
    EXPECT_FALSE(zone->IsMyCharacterBound());
    EXPECT_EQ(QelKeyMap::Instance(), nullptr);
    EXPECT_EQ(monitor.With("leave").size(), 1u);

    // The same zone enters again.
    EXPECT_EQ(EnterZone(demobuild::kZoneA.proto), zone);
    EXPECT_TRUE(UnderRoot(u"PlayerNode"));
    EXPECT_TRUE(UnderRoot(u"Hero_42"));
    EXPECT_EQ(monitor.With("loaded").size(), 2u);
    EXPECT_NE(zone->GetCharacterOptionList(), nullptr);

    // The end of the game deletes the zone (its leave first), then the local player.
    game->m_bLogout = 1;
    game->m_bGotoCharList = 1;
    game->ClearGame();
    EXPECT_EQ(g_pGameZone, nullptr);
    EXPECT_EQ(game->GetZoneFlow(), nullptr);
    EXPECT_EQ(game->GetMyCharacter(), nullptr);
    EXPECT_EQ(monitor.With("leave").size(), 2u);
    EXPECT_EQ(monitor.With("destroyed").size(), 1u);
    // Its archives and their folders went with it (the second entry's move unmounted and
    // mounted them once before).
    EXPECT_EQ(monitor.With("unmount zone"), std::vector<std::string>(2, "unmount zone001.mvd"));
    EXPECT_EQ(monitor.With("unmount Tree"), std::vector<std::string>(2, "unmount Tree_zone001.mvd"));
    EXPECT_EQ(QelVDiskMgr::GetInstance()->FindVDisk(u"zone001.mvd"), nullptr);
    EXPECT_EQ(zonetest::AllFolders(), folders);
}

TEST_F(ZoneLife, ANeverEnteredZoneGoesQuietly) {
    {
        QelGameZone zone;
        zone.Leave();
    }
    EXPECT_EQ(g_pGameZone, nullptr);
    EXPECT_TRUE(monitor.With("leave").empty());
    EXPECT_EQ(monitor.With("destroyed").size(), 1u);
}

TEST_F(ZoneLife, WithoutALocalPlayerTheZoneEntersAndLeaves) {
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    EXPECT_FALSE(zone->IsMyCharacterBound());
    EXPECT_EQ(monitor.With("loaded").size(), 1u);
    // No player: no placing after notice 3, so no view range either.
    EXPECT_EQ(monitor.With("notice"), (std::vector<std::string>{"notice 1", "notice 3"}));
    EXPECT_TRUE(monitor.With("progress 95").empty());
    game->SetNextGameFlow(QelGame::kFlowNone);
    EXPECT_FALSE(zone->IsEntered());
}

TEST_F(ZoneLife, TheShownPlayerLimitFollowsTheOptionAndTheDevice) {
    struct Case {
        uint16_t quality;
        uint8_t capacity;
        int32_t limit;
    };
    const Case cases[] = {{0, 0, 30}, {0, 1, 40}, {5, 0, 105}, {5, 1, 140}};
    QelGameZone* zone = EnterZone(0);
    ASSERT_NE(zone, nullptr);
    for (const Case& c : cases) {
        options->groupQuality = c.quality;
        QelRender::GetInstance()->m_bHighCapacity = c.capacity;
        zone->Leave();
        zone->Initialize();
        EXPECT_EQ(QelGameZone::s_nShownPlayerLimit, c.limit) << c.quality << " " << int(c.capacity);
    }
}

TEST_F(ZoneLife, TheViewRangeComesFromThePatchSizeOption) {
    struct Case {
        int32_t option;
        int32_t patches;
        float far;
    };
    // The terrain's count is odd: 10 gives 11, 12 gives 13, 14 gives 15.
    const Case cases[] = {{0, 11, 2000.0f}, {1, 11, 2000.0f}, {2, 13, 2000.0f},
                          {3, 13, 6000.0f}, {4, 15, 2000.0f}, {7, 11, 2000.0f}};
    QelGameZone* zone = EnterZone(0);
    ASSERT_NE(zone, nullptr);
    QelTerrainSceneMgr* terrain = game->GetWorld()->GetTerrainSceneMgr();
    for (const Case& c : cases) {
        QelRender::GetInstance()->m_nPatchSizeOption = c.option;
        monitor.lines.clear();
        terrain->m_bActive = 0;
        zone->ApplyViewRange();
        EXPECT_EQ(terrain->m_nViewPatchCnt, uint32_t(c.patches)) << c.option;
        EXPECT_EQ(terrain->m_fPatchFarDist, c.far) << c.option;
        EXPECT_EQ(terrain->m_bActive, 1) << "the terrain is made active";
        EXPECT_EQ(monitor.lines, std::vector<std::string>{"progress 95 1"}) << c.option;
        EXPECT_EQ(QelZoneLoadControl::Instance()->GetLoadMode(), 1) << "background loading is back on";
    }
    EXPECT_EQ(LogCount("invaild range"), 1u);
    // Without the world nothing changes.
    zone->Leave();
    monitor.lines.clear();
    zone->ApplyViewRange();
    EXPECT_TRUE(monitor.lines.empty());
}

TEST_F(ZoneLife, TheNoticesInBothLoadingModes) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    QelZoneLoadControl* control = QelZoneLoadControl::Instance();
    // Reported at once: notice 1 answers with notice 3, which places the player.
    control->SetLoadMode(0);
    monitor.lines.clear();
    QelUINamePadContainer* pads = QelGameZone::NamePads();
    ASSERT_NE(pads, nullptr) << "the world makes the overlays' root";
    pads->SetReferencePos({-1.0f, -1.0f, -1.0f});
    control->BeginLoadStep();
    EXPECT_EQ(monitor.lines, (std::vector<std::string>{"notice 1", "notice 3", "progress 95 1"}));
    const QelMyCharacter* me = game->GetMyCharacter();
    EXPECT_EQ(pads->GetReferencePos().x, me->m_Position.x) << "the overlays measure from the placed player";
    EXPECT_EQ(pads->GetReferencePos().z, me->m_Position.z);
    // In the background the loader reports the range later; nothing more happens now.
    control->SetLoadMode(1);
    monitor.lines.clear();
    zone->OnLoadingNotice1();
    EXPECT_EQ(monitor.lines, std::vector<std::string>{"notice 1"});
    // Notice 2 stops the screen fade.
    ASSERT_NE(QelScreenFade::Instance()->GetMode(), QelScreenFade::kIdle);
    zone->OnLoadingNotice2();
    EXPECT_EQ(QelScreenFade::Instance()->GetMode(), QelScreenFade::kIdle);
    EXPECT_EQ(QelLibMain::GetInstance()->FindBgLoader(0)->GetExtraSleep(), 1);
}

TEST_F(ZoneLife, EachMovesFadeEndSendsTheStartOnce) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(monitor.With("fade"), std::vector<std::string>{"fade 2 1000"});
    EXPECT_EQ(QelScreenFade::Instance()->GetListener(), zone->GetFadeListener());
    FinishFade();
    EXPECT_EQ(monitor.With("ready").size(), 1u);
    EXPECT_EQ(monitor.With("fade"), (std::vector<std::string>{"fade 2 1000", "fade 1 1000"}));
    EXPECT_EQ(game->m_bInputEnabled, 1);
    EXPECT_EQ(shelltest::Containing(Log(), "Request Start Game").size(), 1u);
    // Another fade's end sends nothing more.
    zone->FadeFinished();
    EXPECT_EQ(monitor.With("ready").size(), 1u);
    EXPECT_EQ(shelltest::Containing(Log(), "Request Start Game").size(), 1u);
    // A move: its fade's end starts again.
    FinishFade();
    zone->MoveZone(demobuild::kZoneB.proto, {200.0f, 0.0f, 300.0f}, 1, false);
    FinishFade();
    EXPECT_EQ(monitor.With("ready").size(), 2u);
    EXPECT_EQ(shelltest::Containing(Log(), "Request Start Game").size(), 2u);
}

// The end of the entry's fade-out brings the music in: the game's volume fader from 0 to the
// music volume option over 1500 ms, started; it then ends at that volume.
TEST_F(ZoneLife, TheFadesEndRampsTheMusicVolumeUp) {
    AdoptPlayer();
    auto* fader = dynamic_cast<QelVolumeFader*>(game->GetDirectMgr()->Find(QelVolumeFader::kName));
    ASSERT_NE(fader, nullptr);
    ASSERT_NE(EnterZone(demobuild::kZoneA.proto), nullptr);
    EXPECT_FALSE(fader->IsActive()) << "not before the fade-out ends";
    FinishFade();
    EXPECT_TRUE(fader->IsActive());
    EXPECT_TRUE(fader->IsRunning());
    EXPECT_EQ(fader->GetEnd() - fader->GetStart(), 1500u);
    clock.Advance(1501);
    fader->Update();
    EXPECT_FALSE(fader->IsRunning());
    EXPECT_EQ(fader->GetValue(), int32_t(QelGameOption::Instance()->backgroundMusicVolume));
}

TEST_F(ZoneLife, BackToTheCharacterListWhileTheFadeRuns) {
    AdoptPlayer();
    ASSERT_NE(EnterZone(demobuild::kZoneA.proto), nullptr);
    ASSERT_EQ(QelScreenFade::Instance()->GetMode(), QelScreenFade::kFadeOut);
    game->GotoCharacterList();
    EXPECT_EQ(g_pGameZone, nullptr);
    EXPECT_EQ(QelScreenFade::Instance()->GetListener(), nullptr);
    FinishFade();
    EXPECT_TRUE(monitor.With("ready").empty()) << "no listener call after the zone is gone";
}

// The path-finder thread of the test: it waits until leave holds the zone lock, then finds
// everything the zone had still in place.
TEST_F(ZoneLife, LeaveWaitsForThePathThreadBeforeReleasingAnything) {
    AdoptPlayer();
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    std::atomic<bool> sawNodes{false};
    std::atomic<bool> leaveHolds{false};
    auto path = std::make_unique<plat::Thread>();
    QelSceneNode* root = Root();
    ASSERT_TRUE(path->Start([&]() -> uint32_t {
        // Leave takes the lock before it joins: once another thread holds it, leave waits.
        while (!leaveHolds.load()) {
            if (!zone->TryEnter()) {
                leaveHolds = true;
                break;
            }
            zone->QelThreadLock::Leave();
            plat::YieldThread();
        }
        sawNodes = root->FindDirectChild(u"PlayerNode") != nullptr && root->FindDirectChild(u"Hero_42") != nullptr;
        return 0;
    }));
    zone->SetPathThread(std::move(path));
    zone->m_nPathResult = 5;
    game->SetNextGameFlow(QelGame::kFlowNone);
    EXPECT_TRUE(leaveHolds.load());
    EXPECT_TRUE(sawNodes.load());
    EXPECT_FALSE(zone->HasPathThread());
    EXPECT_EQ(zone->m_nPathResult.load(), 0);
}

}  // namespace
