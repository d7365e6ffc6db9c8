// Quest talk events against recording neighbours, with a connected, ready packet sender whose
// requests the tests read as they are handed to the socket.
#include "QuestTestSupport.h"

#include <random>

#include "common/network/QeSocket.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestEventMgr.h"
#include "testserver/ScriptedTestServer.h"

namespace questtest {
namespace {

// Drives the quest talk manager through a fixture whose NPC, balloons and scene connection all
// append strings to one effects list, so each test compares the ordered balloon, chat, invoke,
// sound and send records its calls produce. BeginEvent starts a talk in state 2. Prompts, options,
// the quest list and the accept and complete dialogs then move it through states 3 to 7, and
// CloseQuestTalk brings it back to 0. The last test sends the same answers over a loopback socket
// to a scripted server. kNpc is the key the fixture's NPC is registered under.
constexpr uint32_t kNpc = 77;

class QuestEvents : public QuestTest {
protected:
    QuestEvents() {
        // Text 100 names every quest here, and text 10022 is the line the accept dialog posts to
        // chat. Quest 1000's level 2 shows as Lv.2 in the acceptance notice.
        texts = {{100, u"Hunt"}, {10022, u"Accepted?"}};
        quests.push_back({.key = 1000, .nameId = 100, .level = 2});
        // Prayer quests: started and completed at a form NPC.
        quests.push_back({.key = 1001, .nameId = 100, .startType = 2, .startTarget = 12});
        quests.push_back({.key = 1002, .nameId = 100, .completionType = 2, .completionTarget = 13});
        Load();
        WithAll();
        // The connection has to succeed before any test runs, because the answers are read back
        // from its recorded sends.
        EXPECT_TRUE(connection.Connect());
        npc.m_strName = u"Guard";
        npc.m_pTalkBalloon = &npcBalloon;
        me.m_pTalkBalloon = &myBalloon;
        // Registering the NPC under kNpc is what makes BeginEvent(kNpc) count three balloon-only
        // texts; a key missing from zone.npcs, such as 4242, gives a count of 0.
        zone.npcs[kNpc] = &npc;
    }
    // The balloons are fixture members and are destroyed before the NPC and before the base's
    // player, so both pointers are cleared first and nothing is left pointing at a destroyed
    // balloon.
    ~QuestEvents() override {
        npc.m_pTalkBalloon = nullptr;
        me.m_pTalkBalloon = nullptr;
    }
    // Starts a talk with the fixture NPC and drops the three balloon records BeginEvent makes, so
    // each test's expectations list only what its own later calls add.
    void Begin(uint8_t mode = 0) {
        events.BeginEvent(kNpc, mode);
        effects.clear();
    }

    skilltool::SceneCharacter npc{&effects};
    // The second argument is the tag written in this balloon's records, which gives balloon-clear
    // 77 and balloon-clear me.
    questtool::QuestBalloon npcBalloon{&effects, "77"};
    questtool::QuestBalloon myBalloon{&effects, "me"};
    // Constructing the manager makes GetInstance return it, as the first test checks.
    QelQuestEventMgr events{&zone};
    skilltool::SceneConnection connection{&effects};
};

TEST_F(QuestEvents, BeginningAnEventWithItsNpc) {
    EXPECT_EQ(QelQuestEventMgr::GetInstance(), &events);
    EXPECT_EQ(events.GetSpeakerKey(), QelQuestEventMgr::kNoSpeaker);
    // Mode 1 is kept as the event mode. The talk starts in state 2 with three texts to show only
    // in balloons, and both balloons are cleared and left not shown.
    events.BeginEvent(kNpc, 1);
    EXPECT_EQ(events.GetState(), 2u);
    EXPECT_EQ(events.GetBalloonOnlyCount(), 3);
    EXPECT_EQ(events.GetEventMode(), 1u);
    EXPECT_EQ(events.GetSpeakerKey(), kNpc);
    EXPECT_EQ(effects, (Effects{"balloon-clear me", "balloon-clear 77", "balloon-hide figure"}));
    EXPECT_EQ(myBalloon.m_bShown, 0);
    EXPECT_EQ(npcBalloon.m_bShown, 0);
    // An NPC out of sight: the texts go to the window at once.
    events.BeginEvent(4242, 0);
    EXPECT_EQ(events.GetBalloonOnlyCount(), 0);
}

TEST_F(QuestEvents, PromptsAnsweredAtOnceUntilThreeTextsWereShown) {
    Begin();
    // While balloon-only texts are still pending, the prompt is answered at once. The send carries
    // key 0x01020304 and step 0x0506 as bytes 04 03 02 01 06 05, and the state stays 2.
    events.Prompt(0x01020304, 0x0506);
    EXPECT_EQ(events.GetState(), 2u);
    EXPECT_EQ(effects, (Effects{"balloon-hide figure", "send 62/4 10 0a003e04040302010605"}));
    // Three NPC texts use up the balloon-only count of 3, so the next prompt waits for the player
    // in state 3.
    for (int i = 0; i < 3; ++i) events.ShowNpcText(kNpc, 100);
    effects.clear();
    events.Prompt(7, 1);
    EXPECT_EQ(events.GetState(), 3u);
    EXPECT_EQ(effects, (Effects{"newinfo"}));
    effects.clear();
    // Only Escape and Space are handled, so kEscape + 1 returns false.
    EXPECT_FALSE(events.OnKeyDown(QelQuestEventMgr::kEscape + 1));
    // Space clears the balloons, then answers the waiting prompt with its key 7 and step 1.
    EXPECT_TRUE(events.OnKeyDown(QelQuestEventMgr::kSpace));
    EXPECT_EQ(effects, (Effects{"balloon-clear me", "balloon-clear 77", "balloon-hide figure",
                                "send 62/4 10 0a003e04070000000100"}));
    // Space outside a prompt is not used.
    effects.clear();
    EXPECT_FALSE(events.OnKeyDown(QelQuestEventMgr::kSpace));
    EXPECT_TRUE(effects.empty());
}

TEST_F(QuestEvents, EscapeByStateAndEventMode) {
    EXPECT_FALSE(events.OnKeyDown(QelQuestEventMgr::kEscape));  // no event
    Begin();
    EXPECT_FALSE(events.OnKeyDown(QelQuestEventMgr::kEscape));  // waiting for the server
    events.ShowOptions();
    // Once options are shown, Escape sends the end request 62/9. SelectOption(0), an unknown
    // accept dialog and several camera modes send the same record.
    EXPECT_TRUE(events.OnKeyDown(QelQuestEventMgr::kEscape));
    EXPECT_EQ(effects, (Effects{"send 62/9 4 04003e09"}));
    effects.clear();
    // In event mode 2, Escape turns the skip button on instead of ending the talk. This happens
    // even in state 2, where mode 0 returned false.
    Begin(2);
    EXPECT_TRUE(events.OnKeyDown(QelQuestEventMgr::kEscape));
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b true"}));
}

TEST_F(QuestEvents, OptionsAndTheirAnswers) {
    Begin();
    events.SelectOption(3);  // no options shown
    // Adding an option drops the balloon-only count from 3 to 0.
    events.AddOption(1, 100);
    EXPECT_EQ(events.GetBalloonOnlyCount(), 0);
    events.ShowOptions();
    EXPECT_EQ(events.GetState(), 4u);
    // The prompt key 0x11 is remembered, and the option answer below carries it before the option
    // number: 11 00 00 00, then 03 00.
    events.Prompt(0x11, 0);
    events.CompleteTalkEvent();
    events.ShowOptions();
    effects.clear();
    // A nonzero option clears the balloons and returns to state 2.
    events.SelectOption(3);
    EXPECT_EQ(events.GetState(), 2u);
    EXPECT_EQ(effects, (Effects{"balloon-clear me", "balloon-clear 77", "balloon-hide figure",
                                "send 62/8 10 0a003e08110000000300"}));
    effects.clear();
    events.ShowOptions();
    // Option 0 sends the end request rather than an option answer.
    events.SelectOption(0);
    EXPECT_EQ(effects, (Effects{"send 62/9 4 04003e09"}));
}

TEST_F(QuestEvents, TheNpcsQuestList) {
    Begin();
    // One quest, 1000, is collected. ShowQuestList then moves to state 5 and records the skip
    // button off twice.
    events.BeginQuestList(1);
    events.AddListQuest(5, 1000);
    events.ShowQuestList();
    EXPECT_EQ(events.GetState(), 5u);
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false", "invoke SetSkipButton %b false"}));
    effects.clear();
    // Key 0 goes back to the options (state 4) and sends 62/25 with a zero quest key.
    events.SelectListQuest(0, 0);
    EXPECT_EQ(events.GetState(), 4u);
    EXPECT_EQ(effects, (Effects{"send 62/25 8 08003e1900000000"}));
    // A prayer quest shows its form NPC in any state; the request only from the list.
    effects.clear();
    // Outside state 5 no request is sent. The second argument picks the target: 5 shows quest
    // 1001's start NPC 12 and 7 shows quest 1002's completion NPC 13. Quest 1002 with 5 shows
    // nothing, since it has no start form NPC.
    events.SelectListQuest(1001, 5);
    events.SelectListQuest(1002, 7);
    events.SelectListQuest(1002, 5);
    EXPECT_EQ(effects, (Effects{"zone formnpc 12", "zone formnpc 13"}));
    effects.clear();
    events.ShowQuestList();
    // From the list, the quest key is sent as little-endian bytes (1000 gives e8 03 00 00) and the
    // talk returns to state 2.
    events.SelectListQuest(1000, 6);
    EXPECT_EQ(events.GetState(), 2u);
    EXPECT_EQ(effects, (Effects{"invoke SetSkipButton %b false", "balloon-clear me", "balloon-clear 77",
                                "balloon-hide figure", "send 62/25 8 08003e19e8030000"}));
}

TEST_F(QuestEvents, TheAcceptAndCompleteDialogs) {
    Begin();
    // A key with no quest info cannot open the dialog and ends the event instead.
    events.OpenAcceptDialog(4242);
    EXPECT_EQ(effects, (Effects{"send 62/9 4 04003e09"}));
    effects.clear();
    // Quest 1000 opens in state 6, sets three portraits, posts text 10022 as a chat 18 record and
    // turns the skip button off.
    events.OpenAcceptDialog(1000);
    EXPECT_EQ(events.GetState(), 6u);
    EXPECT_EQ(events.GetQuestKey(), 1000u);
    EXPECT_EQ(effects, (Effects{"invoke SetType %ls \"Portrait\"", "invoke SetType %ls \"Portrait\"",
                                "invoke SetType %ls \"Portrait\"", "chat 18 \"Accepted?\"",
                                "invoke SetSkipButton %b false"}));
    effects.clear();
    events.OpenCompleteDialog(1000);
    EXPECT_EQ(events.GetState(), 7u);
    EXPECT_EQ(effects.size(), 4u);
    // Without an event nothing is asked for.
    QelQuestEventMgr idle(&zone);
    effects.clear();
    idle.OpenAcceptDialog(4242);
    EXPECT_TRUE(effects.empty());
}

TEST_F(QuestEvents, CameraModes) {
    struct Case {
        uint32_t key;
        uint8_t mode;
        bool talkNpc;
        Effects effects;
    } const cases[] = {
        {1, 0, true, {"talkscene end"}},
        {1, 1, true, {"invoke IsVisible %d 3", "invoke NpcTalkBGOpen %b false", "talkscene begin 1"}},
        {1, 3, true, {"invoke IsVisible %d 3", "invoke NpcTalkBGOpen %b false", "talkscene begin 3"}},
        {1, 4, true, {"talkscene event", "invoke IsVisible %d 3", "invoke NpcTalkBGOpen %b true"}},
        {1, 4, false, {"send 62/9 4 04003e09"}},
        {0xFFFFFFFF, 4, false, {"send 62/9 4 04003e09", "send 62/9 4 04003e09"}},
        {5, 9, true, {"chat 13 \"[QelQuestEventMgr::Event_CameraMode] Key:5, eView:9\"", "send 62/9 4 04003e09"}},
    };
    for (const Case& c : cases) {
        // Key 0 is not in zone.npcs, so those cases begin a talk without a talk NPC.
        events.BeginEvent(c.talkNpc ? kNpc : 0, 0);
        effects.clear();
        // Mode 0 ends the talk scene, and modes 1 and 3 begin it with their own mode. Mode 4 needs
        // the talk NPC and otherwise sends the end request. Any other mode posts its key and mode
        // to chat 13 and also ends the event.
        events.Event_CameraMode(c.key, c.mode);
        EXPECT_EQ(effects, c.effects) << int(c.mode);
        // The last mode is stored for every mode, including the unknown 9.
        EXPECT_EQ(events.GetLastCameraMode(), c.mode);
        // Another mode leaves the flag as it was.
        if (c.mode <= 4) {
            EXPECT_EQ(events.GetCameraModeFlag(), c.mode == 0 ? 0u : 1u) << int(c.mode);
        }
    }
}

TEST_F(QuestEvents, MusicChangedTwiceIsRestoredOnceAtTheEnd) {
    zone.bgm = 31;
    Begin();
    // Music 0 records nothing; only nonzero music changes the bgm.
    events.ChangeMusic(0);
    events.ChangeMusic(5);
    events.ChangeMusic(6);
    EXPECT_EQ(effects, (Effects{"bgm 5", "bgm 6"}));
    effects.clear();
    // Closing restores the zone's music 31 once, although it changed twice. It also shows both
    // balloons again and forgets the talk NPC.
    events.CloseQuestTalk();
    EXPECT_EQ(events.GetState(), 0u);
    EXPECT_EQ(effects, (Effects{"chat 23 \"\"", "balloon-clear me", "balloon-clear 77", "balloon-hide figure",
                                "talkscene end", "invoke SetType %ls \"Portrait\"", "invoke SetType %ls \"Portrait\"",
                                "balloon-hide figure", "figure fadeout", "bgm zone 31"}));
    EXPECT_EQ(myBalloon.m_bShown, 1);
    EXPECT_EQ(npcBalloon.m_bShown, 1);
    EXPECT_EQ(events.GetTalkNpcKey(), 0u);
    // The end in state 0 does nothing.
    effects.clear();
    events.CloseQuestTalk();
    EXPECT_TRUE(effects.empty());
}

TEST_F(QuestEvents, SoundEffectsFollowTheOption) {
    events.PlaySoundEffect(9);
    // The first effect played, so the option starts on; at 0 the second effect is dropped.
    options.soundEffects = 0;
    events.PlaySoundEffect(10);
    EXPECT_EQ(effects, (Effects{"sound 9"}));
}

TEST_F(QuestEvents, BattleModeInAndOutsideATalk) {
    // Outside a talk nothing is posted. Inside one, entering battle posts the inform text and
    // leaving clears the line with an empty chat 23.
    events.NotifyBattleMode(true);
    Begin();
    events.NotifyBattleMode(true);
    events.NotifyBattleMode(false);
    EXPECT_EQ(effects, (Effects{"chat 23 \"[IDS_BATTLE_INFORM_PLAY]\"", "chat 23 \"\""}));
}

TEST_F(QuestEvents, NothingIsSentWithoutAReadyConnection) {
    Begin();
    // The sender is a shared instance, so each field is set back after its case to keep the other
    // tests sending.
    QelPacketSender::Instance()->m_bReady = 0;
    events.RequestEventEnd();
    QelPacketSender::Instance()->m_bReady = 1;
    QelCltNet* net = QelPacketSender::Instance()->m_pCltNet;
    QelPacketSender::Instance()->m_pCltNet = nullptr;
    events.RequestEventEnd();
    QelPacketSender::Instance()->m_pCltNet = net;
    EXPECT_TRUE(effects.empty());
}

TEST_F(QuestEvents, AcceptanceSoundOnlyDuringATalk) {
    // The records of this first accept, made before the talk, are cleared by Begin. Clear then
    // empties the list so 1000 is accepted again during the talk, where the notice is followed by
    // sound 54.
    Quests().AcceptQuest(1000, 4, 0, 0);
    Begin();
    Quests().Clear();
    Quests().AcceptQuest(1000, 4, 0, 0);
    EXPECT_EQ(effects, (Effects{"chat 18 \"[IDS_QUEST_ACCEPTANCE|Lv.2 Hunt]\"", "sound 54"}));
    // Can-complete plays its sound only outside a talk.
    effects.clear();
    Quests().OnQuestStep(1000, 7);
    EXPECT_EQ(effects, (Effects{"chat 20 \"[IDS_QUEST_CAN_COMPLETE|Lv.2 Hunt]\"", "zone hint 1000 7",
                                "zone navi 0"}));
}

TEST_F(QuestEvents, TheQuestNpcWaitFlag) {
    EXPECT_FALSE(events.IsQuestNpcWait());
    events.SetQuestNpcWait(true);
    EXPECT_TRUE(events.IsQuestNpcWait());
    events.SetQuestNpcWait(false);
    EXPECT_FALSE(events.IsQuestNpcWait());
}

// Random operations with random keys, modes and ids keep the manager in its states.
TEST_F(QuestEvents, RandomSequencesKeepTheStates) {
    // The fixed seed makes the 3000 steps repeat exactly on every run, so a failing step number
    // always names the same sequence.
    std::mt19937 rng(85);
    const uint32_t keys[] = {kNpc, 0, 4242, 0xFFFFFFFF, 1000, 1001, 1002};
    for (int step = 0; step < 3000; ++step) {
        // The keys mix the NPC, key 0, an unknown key, the largest key and the three quests.
        // Values 0 to 11 serve as modes, option numbers, steps and text offsets.
        const uint32_t key = keys[rng() % std::size(keys)];
        const uint32_t value = rng() % 12;
        // Cases 0 to 20 are listed, and 21 falls to the end request.
        switch (rng() % 22) {
            case 0: events.BeginEvent(key, uint8_t(value)); break;
            case 1: events.CloseQuestTalk(); break;
            case 2: events.Prompt(key, uint16_t(value)); break;
            case 3: events.BeginOptions(uint8_t(value & 1)); break;
            case 4: events.AddOption(uint16_t(value), 100); break;
            case 5: events.ShowOptions(); break;
            case 6: events.SelectOption(uint16_t(value)); break;
            case 7: events.BeginQuestList(uint8_t(value)); break;
            case 8: events.AddListQuest(uint8_t(value), key); break;
            case 9: events.ShowQuestList(); break;
            case 10: events.SelectListQuest(key, uint16_t(value)); break;
            case 11: events.OpenAcceptDialog(key); break;
            case 12: events.OpenCompleteDialog(key); break;
            case 13: events.Event_CameraMode(key, uint8_t(value)); break;
            case 14: events.ChangeMusic(uint16_t(value)); break;
            case 15: events.SystemMessage(key); break;
            case 16: events.OnKeyDown(value & 1 ? QelQuestEventMgr::kEscape : QelQuestEventMgr::kSpace); break;
            case 17: events.NotifyBattleMode(value & 1); break;
            case 18: events.ShowNpcText(key, uint32_t(value + 95)); break;
            case 19: events.ShowPlayerText(uint32_t(value + 95)); break;
            case 20: events.CompleteTalkEvent(); break;
            default: events.RequestEventEnd(); break;
        }
        const uint32_t state = events.GetState();
        // Whatever the order of the calls, the state never becomes 1 and never leaves the range 0
        // to 7.
        ASSERT_TRUE(state == 0 || (state >= 2 && state <= 7)) << step;
        ASSERT_GE(events.GetBalloonOnlyCount(), 0);
        // Clearing at every step keeps the recorded list from growing over the run.
        effects.clear();
    }
}

// The talk answers over a real loopback connection: the scripted server checks the bytes it
// receives after the key stream.
TEST(QuestRequests, ReachTheScriptedServer) {
    // The script's order must match the calls below. It expects the prompt answer, option 3 with
    // the remembered prompt key, the end request from option 0, the return to the options with key
    // 0, and quest 5001 as 89 13 00 00. Last, it expects the socket to close.
    ScriptedTestServer server(TestServerScript()
                                  .Accept()
                                  .Expect(62, 4, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05})
                                  .Expect(62, 8, {0x04, 0x03, 0x02, 0x01, 0x03, 0x00})
                                  .Expect(62, 9)
                                  .Expect(62, 25, {0x00, 0x00, 0x00, 0x00})
                                  .Expect(62, 25, {0x89, 0x13, 0x00, 0x00})
                                  .ExpectClosed());
    ASSERT_TRUE(server.Start());
    QeSocket wire;
    ASSERT_TRUE(wire.Connect(ScriptedTestServer::Address(), server.Port()));
    QelCltNet net;
    net.SetSocket(&wire);
    QelPacketSender sender(&net);
    // The manager is given no zone and no BeginEvent, yet every answer below still reaches the
    // sender.
    QelQuestEventMgr events(nullptr);
    // A prompt the player answers: the event key and the step.
    events.Prompt(0x01020304, 0x0506);
    events.CompleteTalkEvent();
    // Option 3, then option 0 (the end of the talk).
    events.ShowOptions();
    events.SelectOption(3);
    events.ShowOptions();
    events.SelectOption(0);
    // The NPC's quest list: back to the options, then quest 5001.
    events.ShowQuestList();
    events.SelectListQuest(0, 5);
    events.ShowQuestList();
    events.SelectListQuest(5001, 5);
    // Closing the socket is the step the script's ExpectClosed waits for before the server can
    // pass.
    wire.Close();
    EXPECT_TRUE(server.Wait(60000));
    EXPECT_TRUE(server.Passed()) << server.Failure();
    net.ClearSocket();
}

}  // namespace
}  // namespace questtest
