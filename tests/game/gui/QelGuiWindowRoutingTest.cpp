/*
 * Checks how QelGuiWindowMgr::OnActionScriptCallback routes script commands named like
 * "Window@Command" to row windows, HUD members and its own handlers. The Routing fixture gives
 * every row slot from 1 and every HUD member a TestRow factory. Each factory logs "rowN cmd=...
 * args=..." or "hudN ..." into the shared Calls list. The fixture then calls Init, points the
 * manager at the recording movie and chat, and makes it the movie's command handler. Tests compare
 * the boolean answer and the calls each command produced.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/world/QelWorld.h"
#include "game/gui/GuiTestSupport.h"
#include "game/options/QelGameOption.h"
#include "platform/time/Clock.h"

using namespace guitest;

namespace {

class Routing : public ::testing::Test {
protected:
    // The factories and the HUD member hook must be in place before Init builds the windows from
    // them. The movie and chat pointers are set after Init.
    void SetUp() override {
        windows.SetWorld(&world);
        // Slot 0 is skipped. Each other row logs under its own index, so an expected call names
        // the row the command reached.
        for (int32_t row = 1; row < QelGuiWindowMgr::kRowSlots; ++row)
            windows.RowSpecAt(row).create = TestRow(&calls, "row" + std::to_string(row));
        windows.m_HudMembers = [this](QelGuiGame& hud) {
            for (int m = 0; m < QelGuiGame::kMemberCount; ++m)
                hud.m_Factories[static_cast<size_t>(m)] = TestRow(&calls, "hud" + std::to_string(m));
        };
        windows.Init();
        windows.m_pMainMovie = &main;
        windows.m_pChatWindowMgr = &chat;
        main.SetCommandHandler(&windows);
        // Drops whatever Init logged, so each test sees only its own calls.
        calls.clear();
    }
    void TearDown() override {
        windows.m_pMainMovie = nullptr;
        windows.Clear();
    }

    // log comes first, so it captures output from every member built after it. windows is
    // destroyed after main and chat but before calls.
    CapturedLog log;
    plat::TestClock clock{1000};
    QelGameOption options;
    QelWorld world{u"w"};
    Calls calls;
    TestMgr windows{&calls};
    ReplyingMovie main{&calls};
    RecordingChat chat{&calls};
};

// The text before the first @ names the window, and the next part is the command; later parts are
// dropped, so Trade@Ok@3@4@5 reaches row 5 as Ok. Unknown, empty and malformed commands answer
// true with no effect, while Clipboard and the pocket rows answer false.
TEST_F(Routing, CommandTable) {
    struct Case {
        const char* command;
        const char* arguments;
        bool answer;
        Calls effects;
    };
    // TextFucusInput takes focus only when the suffix reads fully as a nonzero number: 1 and 01
    // do, 0 and 1x do not. DisplayMessage uses the id form when the third part is id in either
    // case, and chats with tag 5 for Error or no kind and 3 for Info.
    const Case cases[] = {
        // Rows that take the command themselves.
        {"Emoticon@Show", "a@b", true, {"row13 cmd=Show args=a@b"}},
        {"Emoticon", "x", true, {"row13 cmd= args=x"}},
        {"Trade@Ok@3@4@5", "", true, {"row5 cmd=Ok args="}},
        {"TargetTrade@Ok", "", true, {"row5 cmd=Ok args="}},
        {"SkillList@onInit", "", true, {"row16 cmd=onInit args="}},
        {"SkillList1@Up", "", true, {"row17 cmd=Up args="}},
        {"Enchant@Go", "", true, {"row32 cmd=Go args="}},
        {"ChatWindow@Send", "\xED\x95\x9C", true, {"row33 cmd=Send args=\xED\x95\x9C"}},
        {"Channel@List", "", true, {"row92 cmd=List args="}},
        {"Retain@Open", "", true, {"row95 cmd=Open args="}},
        {"TimeAttackDungeonRank@Open", "", true, {"row83 cmd=Open args="}},
        {"GachaBox@Spin", "", true, {"row91 cmd=Spin args="}},
        {"CountBoxDlg@Ok", "5", true, {"row65 cmd=Ok args=5"}},
        // The HUD root's members.
        {"QuickSlot@Use", "1", true, {"hud1 cmd=Use args=1"}},
        {"SystemMenu@Open", "", true, {"hud2 cmd=Open args="}},
        {"Minimap@Zoom", "", true, {"hud4 cmd=Zoom args="}},
        {"MyStatusList@Tip", "", true, {"hud5 cmd=Tip args="}},
        // The quests.
        {"QuestList@Pick", "", true, {"row25 cmd=Pick args="}},
        {"QuestShortcut@QuestAbandon", "7", true, {"SetType(QuestList)", "row61 cmd=QuestAbandon args=7"}},
        {"QuestList@QuestScenario", "", true, {"SetType(QuestList)", "row60 cmd=QuestScenario args="}},
        {"Portrait@QuestAccept", "", true, {"row58 cmd=QuestAccept args="}},
        {"Portrait@QuestComplete", "", true, {"row59 cmd=QuestComplete args="}},
        {"Portrait@Other", "", true, {}},
        {"Portrait", "", true, {}},
        // The manager's own commands.
        {"MouseRollOver_3dotAddedText", "long \xC3\xA9", true, {"SetTooltip(0,long \xC3\xA9,0,0)"}},
        {"MouseRollOut_3dotAddedText", "", true, {"HideToolTip()"}},
        {"GetFlashDefineInfo", "define", true, {"chat 5 define"}},
        {"DisplayMessage", "line@second", true, {"chat 5 line"}},
        {"DisplayMessage@Error@id", "IDS_X@1", true, {"chat-id 5 IDS_X"}},
        {"DisplayMessage@Info@Id", "IDS_Y", true, {"chat-id 3 IDS_Y"}},
        {"DisplayMessage@Info", "plain", true, {"chat 3 plain"}},
        {"TextFucusInput@1", "text", true, {"SetFlashTextFocus(1)", "SetFocus()"}},
        {"TextFucusInput@0", "", true, {"SetFlashTextFocus(0)"}},
        {"TextFucusInput@1x", "", true, {"SetFlashTextFocus(0)"}},
        {"TextFucusInput@01", "", true, {"SetFlashTextFocus(1)", "SetFocus()"}},
        {"Clipboard", "undefined", false, {}},
        {"SaveWindows", "layout", true, {}},
        {"OnAllMoviesLoadComplete", "", true, {"UseSaveWindowPos(0)"}},
        {"AutoGame@Start", "", true, {}},
        {"NoticeSystem", "", true, {}},
        // Rows that answer false.
        {"PocketInven@Use", "", false, {}},
        {"Pocket@AllOpen", "0@0@0", false, {}},
        {"Pocket0@Use", "-1@-1", false, {}},
        // Unknown, empty and malformed commands.
        {"NoSuchWindow@Do", "", true, {}},
        {"", "", true, {}},
        {"@@@@@", "@@", true, {}},
        {"\xFF\xFE@\x80", "\xC3", true, {}},
        // A command that does not convert from the code page names no window.
        {"Emoticon@\xC3\x28", "\xFF", true, AnsiToWide("Emoticon@\xC3\x28").empty()
                                                 ? Calls{}
                                                 : Calls{"row13 cmd=" + U8(AnsiToWide("\xC3\x28")) + " args=\xFF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " | " + c.arguments);
        calls.clear();
        EXPECT_EQ(windows.OnActionScriptCallback(&main, c.command, c.arguments), c.answer);
        EXPECT_EQ(calls, c.effects);
    }
    EXPECT_FALSE(windows.OnActionScriptCallback(&main, nullptr, "x"));
    EXPECT_EQ(log.Count("QelGuiWindowMgr::OnActionScriptCallback"), 0u) << "no command logs";
}

// onCheckField and onMouseWheel set the global mouse and wheel marks to 1 and answer true.
TEST_F(Routing, ManagerMarksAndFocus) {
    g_bGuiMouseTaken = 0;
    g_bGuiWheelTaken = 0;
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "onCheckField", ""));
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "onMouseWheel", ""));
    EXPECT_EQ(g_bGuiMouseTaken, 1);
    EXPECT_EQ(g_bGuiWheelTaken, 1);
    // The icon-view mark is set only by exactly "1"; "1 " and "11" clear it.
    for (const auto& [args, mark] : std::vector<std::pair<const char*, uint8_t>>{{"1", 1}, {"0", 0}, {"1 ", 0}, {"11", 0}}) {
        EXPECT_TRUE(windows.OnActionScriptCallback(&main, "onMouseIconView", args));
        EXPECT_EQ(windows.m_bMouseIconView, mark) << args;
    }
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "TextFucusInput@1", ""));
    EXPECT_TRUE(windows.HasTextFocus());
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "TextFucusInput@0", ""));
    EXPECT_FALSE(windows.HasTextFocus());
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "onMouseDelete", ""));
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "OnTooltipHide", ""));
}

// SaveWindows stores its UTF-8 argument as wide text only while useSavedWindowPositions is 1.
// OnAllMoviesLoadComplete reports that switch, loads a stored layout back as UTF-8 if there is
// one, and marks the movies loaded.
TEST_F(Routing, SavedWindowPositions) {
    options.useSavedWindowPositions = 0;
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "SaveWindows", "a\xC3\xA9"));
    EXPECT_TRUE(options.windowPositions.empty());
    options.useSavedWindowPositions = 1;
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "SaveWindows", "a\xC3\xA9"));
    EXPECT_EQ(options.windowPositions, u"a\u00e9");

    calls.clear();
    EXPECT_FALSE(windows.AreMoviesLoaded());
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "OnAllMoviesLoadComplete", ""));
    EXPECT_EQ(calls, (Calls{"UseSaveWindowPos(1)", "LoadWindowPos(a\xC3\xA9)"}));
    EXPECT_TRUE(windows.AreMoviesLoaded());
    options.windowPositions.clear();
    calls.clear();
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "OnAllMoviesLoadComplete", ""));
    EXPECT_EQ(calls, (Calls{"UseSaveWindowPos(1)"}));
}

// With no chat manager and no halidom or count-box factory, a halidom command answers true and
// logs once. A count-box command answers false, and DisplayMessage answers true with no chat line.
TEST_F(Routing, EmptyRowsAreSkippedAndTheHalidomRowLogs) {
    windows.m_pChatWindowMgr = nullptr;
    windows.Clear();
    windows.RowSpecAt(QelGuiWindowMgr::kRowHalidomBuildUp).create = nullptr;
    windows.RowSpecAt(QelGuiWindowMgr::kRowCountBox).create = nullptr;
    windows.Init();
    windows.m_pMainMovie = &main;
    calls.clear();
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "HalidomBuildUp@Go", ""));
    EXPECT_EQ(log.Count("Halidom"), 1u);
    EXPECT_FALSE(windows.OnActionScriptCallback(&main, "CountBoxDlg@Ok", ""));
    EXPECT_TRUE(windows.OnActionScriptCallback(&main, "DisplayMessage", "no chat"));
    EXPECT_TRUE(calls.empty());
}

// A command the movie sends while running Invoke is handled at once, after the Probe() record, so
// nested commands reach their row.
TEST_F(Routing, CommandsSentFromInsideAnInvokeReachTheirRow) {
    main.reply = [&](const char* path) {
        if (std::string(path) == "Probe") main.Send("Emoticon@FromScript", "1");
    };
    main.Invoke("Probe");
    EXPECT_EQ(calls, (Calls{"Probe()", "row13 cmd=FromScript args=1"}));
}

// Runs 3000 rounds from the fixed seed 68. Each round truncates the command, flips one bit, pads
// it with over 4200 @ signs, or fills the arguments with random bytes. Rounds divisible by 7 drop
// the main movie and rounds divisible by 11 restore it, and the test passes as long as no call
// crashes.
TEST_F(Routing, SurvivesHostileCommands) {
    std::mt19937 random(68);
    const std::vector<std::string> seeds = {"Emoticon@Show", "DisplayMessage@Error@id", "TextFucusInput@1",
                                            "Pocket@AllOpen", "QuestList@QuestAbandon", "Clipboard",
                                            "MouseRollOver_3dotAddedText", "Portrait@QuestAccept"};
    for (int round = 0; round < 3000; ++round) {
        std::string command = seeds[random() % seeds.size()];
        std::string arguments = "a@b@c";
        switch (round % 5) {
            case 0: command.resize(random() % (command.size() + 1)); break;
            // command is a fresh non-empty seed each round, so the modulo never divides by zero.
            case 1: command[random() % command.size()] ^= char(1 << (random() % 8)); break;
            case 2: command += std::string(4200 + random() % 100, '@'); break;
            case 3: arguments = std::string(5000, char(random())); break;
            default:
                for (char& ch : arguments) ch = char(random());
                break;
        }
        if (round % 7 == 0) windows.m_pMainMovie = nullptr;
        if (round % 11 == 0) windows.m_pMainMovie = &main;
        (void)windows.OnActionScriptCallback(&main, command.c_str(), arguments.c_str());
    }
    // Reattaches the main movie, whichever state the last round left, before TearDown runs.
    calls.clear();
    windows.m_pMainMovie = &main;
}

}  // namespace
