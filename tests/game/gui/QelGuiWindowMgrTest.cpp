/*
 * Drives the window manager with test windows and without a movie loader. Init must create the HUD
 * members and rows in a fixed order, call Init and Close on fixed subsets, and write the define
 * information file. Clear must delete everything in its own order, log its phase markers in
 * sequence and release an active main movie from the world. Update, CloseAllWindows and
 * CloseLastOpenedWindow are checked against the open list being changed by the windows during the
 * pass. NPC shops, main-movie focus, reload and activation (including the timed wait for a movie
 * that never loads), the HUD's show and hide sets, and the option writer pulling the layout from
 * the main movie are covered as well.
 */
#include <gtest/gtest.h>

#include "engine/world/QelWorld.h"
#include "game/gui/GuiTestSupport.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/time/Clock.h"

using namespace guitest;

namespace {

// The fixture attaches a world without a movie loader, starts the driven clock at 1000 and
// captures the log. Tests that want windows call FillRows before Init.
class WindowMgr : public ::testing::Test {
protected:
    void SetUp() override { windows.SetWorld(&world); }
    // Every row gets a test window named after its number.
    void FillRows() {
        // Row 0 is skipped. Every other row, and every HUD member factory, makes a test window
        // that records "<name> created", "<name> Init" and so on into calls.
        for (int32_t row = 1; row < QelGuiWindowMgr::kRowSlots; ++row)
            windows.RowSpecAt(row).create = TestRow(&calls, std::to_string(row));
        windows.m_HudMembers = [this](QelGuiGame& hud) {
            for (int m = 0; m < QelGuiGame::kMemberCount; ++m)
                hud.m_Factories[static_cast<size_t>(m)] = TestRow(&calls, "hud" + std::to_string(m));
        };
    }
    // Returns, in call order, the names of the calls that end in the given suffix, with the suffix
    // removed. For example, "hud6 created" with " created" gives "hud6". A call that is only the
    // suffix is skipped.
    std::vector<std::string> Matching(const std::string& suffix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.size() > suffix.size() && c.compare(c.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(c.substr(0, c.size() - suffix.size()));
        return out;
    }

    CapturedLog log;
    plat::TestClock clock{1000};
    QelGameOption options;
    QelWorld world{u"w"};
    Calls calls;
    TestMgr windows{&calls};
};

TEST_F(WindowMgr, InitCreatesTheRowsInOrderAndLoadsNoMovieWithoutALoader) {
    FillRows();
    windows.Init();
    // Expected creation order: the HUD members 6,1,0,2,3,4,5; then rows 1 to 91, with rows 96 and
    // 97 made right after row 35; then rows 92 to 95.
    std::vector<std::string> expected = {"hud6", "hud1", "hud0", "hud2", "hud3", "hud4", "hud5"};
    for (int row = 1; row <= 91; ++row) {
        expected.push_back(std::to_string(row));
        if (row == 35) {
            expected.push_back("96");
            expected.push_back("97");
        }
    }
    for (int row = 92; row <= 95; ++row) expected.push_back(std::to_string(row));
    EXPECT_EQ(Matching(" created"), expected);

    std::vector<std::string> inits = Matching(" Init");
    std::vector<std::string> withoutHolders;
    for (const std::string& e : expected)
        if (e != "19" && e != "20" && e != "22" && e != "hud4") withoutHolders.push_back(e);
    EXPECT_EQ(inits, withoutHolders) << "the holders and the minimap get no Init";
    // During Init only HUD members 6, 2, 3, 4 and 5 are closed.
    EXPECT_EQ(Matching(" Close"), (std::vector<std::string>{"hud6", "hud2", "hud3", "hud4", "hud5"}));

    EXPECT_EQ(windows.GetMainMovie(), nullptr);
    EXPECT_EQ(windows.GetNoticeMovie(), nullptr);
    // Without a loader neither movie exists, and the loading tick is logged exactly once, as 0.
    EXPECT_EQ(log.Count("(!)Main Flash Loading Tick : 0"), 1u);
    EXPECT_TRUE(windows.IsInitialised());

    const size_t made = calls.size();
    windows.Init();
    EXPECT_EQ(calls.size(), made) << "a second Init changes nothing";

    // Without a main movie the movie calls do nothing.
    windows.ActivateMainMovie();
    windows.ReloadMainMovie();
    windows.SetFocusMainFlash();
    // The three movie calls together log the null-movie line once.
    EXPECT_EQ(log.Count("m_pFlashGui is Null !!"), 1u);
}

// Init writes the define information text under the client property's base folder.
TEST_F(WindowMgr, InitFirstWritesTheDefineInformationFileUnderTheBaseFolder) {
    QelClientProperty properties;
    properties.baseFolder = u"gui_init_defineinfo\\";
    plat::CreateDirectories(properties.baseFolder + u"Data\\");
    // The old file is deleted first so that a file left by an earlier run cannot pass the test.
    plat::DeleteFile(properties.baseFolder + u"Data\\defineinfofile.diff");
    FillRows();
    windows.Init();
    plat::File file;
    ASSERT_TRUE(file.Open(properties.baseFolder + u"DATA\\DefineInfoFile.diff", "rb"));
    // The buffer is 8 bytes longer than the text, so a longer file shows as a mismatch. The file
    // must hold the text followed by one NUL byte.
    std::string bytes(DefineInfoText().size() + 8, '\0');
    bytes.resize(file.Read(bytes.data(), 1, bytes.size()));
    EXPECT_EQ(bytes, DefineInfoText() + std::string(1, '\0'));
    file.Close();
    plat::DeleteFile(properties.baseFolder + u"Data\\defineinfofile.diff");
}

// Without FillRows, only the manager's own row specs create windows: character info, notice and
// count box. The HUD exists without a chat member, and showing it, hiding it and updating must run
// with such members missing.
TEST_F(WindowMgr, TheProgramRowsHoldOnlyTheCharacterInformationTheNoticeAndTheCountBoxDialog) {
    windows.Init();
    for (int32_t row = 0; row < QelGuiWindowMgr::kRowSlots; ++row)
        EXPECT_EQ(windows.GetRow(row) != nullptr, row == QelGuiWindowMgr::kRowCharacterInfo ||
                                                      row == QelGuiWindowMgr::kRowNotice ||
                                                      row == QelGuiWindowMgr::kRowCountBox)
            << row;
    ASSERT_NE(windows.GetGameHud(), nullptr);
    EXPECT_EQ(windows.GetGameHud()->GetMember(QelGuiGame::kChat), nullptr);
    windows.ShowGameHud(true);
    windows.ShowGameHud(false);
    windows.Update();
}

// Clear deletes the rows in a fixed head order and ends with rows 91, 68 and 69, then the pockets,
// then the NPC shops. The total is 97 rows + 7 HUD members + pocket + shop = 106.
TEST_F(WindowMgr, ClearDeletesInItsOrderAndLetsTheActiveMoviesGo) {
    FillRows();
    windows.Init();
    std::vector<std::string> sink;
    movietest::RecordingMovie* main = movietest::PutMovie(&world, &sink);
    movietest::RecordingMovie* notice = movietest::PutMovie(&world, &sink);
    notice->SetState(QelFlashMovie::kInert);
    windows.m_pMainMovie = main;
    // A null pocket entry is skipped and logs the "is NULL" line seen below.
    windows.m_Pockets[3] = nullptr;
    windows.m_Pockets[4] = new TestWindow(&windows, &calls, "pocket");
    windows.AddNpcShop(9, new TestWindow(&windows, &calls, "shop"));
    // An open row checks that Clear also empties the open list.
    windows.GetRow(5)->Open(true, 300);
    calls.clear();
    // The log is cleared so the ordered search below starts at Clear's own lines.
    log.text.clear();

    windows.Clear();
    const std::vector<std::string> deleted = Matching(" deleted");
    const std::vector<std::string> head = {"27", "26", "16", "15", "14", "13", "12", "11", "9", "10", "8", "7",
                                           "6",  "5",  "4",  "3",  "2",  "18", "1",  "25", "hud4", "hud3",
                                           "hud2", "hud0", "hud6", "hud1", "hud5", "21"};
    ASSERT_GE(deleted.size(), head.size() + 3);
    EXPECT_EQ(std::vector<std::string>(deleted.begin(), deleted.begin() + head.size()), head);
    EXPECT_EQ(std::vector<std::string>(deleted.end() - 5, deleted.end()),
              (std::vector<std::string>{"91", "68", "69", "pocket", "shop"}));
    EXPECT_EQ(deleted.size(), 97u + 7u + 2u);
    for (int32_t row = 0; row < QelGuiWindowMgr::kRowSlots; ++row) EXPECT_EQ(windows.GetRow(row), nullptr);
    EXPECT_TRUE(windows.GetOpenList().empty());
    EXPECT_EQ(windows.FindNpcShop(9), nullptr);

    const std::vector<std::string> lines = {
        "QelGuiWindowMgr::Clear  Start",
        "QelGuiWindowMgr::Clear  GUI Clear Start",
        "[QelGuiGame::Clear Start]",
        "[QelGuiGame::Clear End]",
        "QelGuiWindowMgr::Clear  GUI Clear End",
        "QelGuiWindowMgr::Clear  Pocket Clear Start",
        "[QelGuiWindowMgr::Clear()] ip->second is NULL",
        "QelGuiWindowMgr::Clear  Pocket Clear End",
        "QelGuiWindowMgr::Clear  NpcShop Clear Start",
        "QelGuiWindowMgr::Clear  NpcShop Clear End",
        "QelGuiWindowMgr::Clear  Dialog Clear Start",
        "QelGuiWindowMgr::Clear  Dialog Clear End",
        "QelGuiWindowMgr::Clear  FlashGui Clear Start",
        "QelGuiWindowMgr::Clear  FlashGui Clear End",
        "QelGuiWindowMgr::Clear  NoticeDlg Clear Start",
        "QelGuiWindowMgr::Clear  NoticeDlg Clear End",
        "QelGuiWindowMgr::Clear  End",
    };
    size_t at = 0;
    // Each search starts after the previous match, so the phase lines must appear in exactly this
    // order.
    for (const std::string& line : lines) {
        const size_t found = log.text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + line.size();
    }
    EXPECT_EQ(windows.GetMainMovie(), nullptr);
    // The active main movie is set to kNotLoaded and leaves its world slot on the next
    // AdvanceFlash. The inert movie stays in its slot.
    EXPECT_EQ(main->GetState(), QelFlashMovie::kNotLoaded) << "released";
    world.AdvanceFlash();
    EXPECT_FALSE(movietest::InSlot(&world, main));
    EXPECT_TRUE(movietest::InSlot(&world, notice)) << "a movie that never became active is left alone";

    calls.clear();
    // After a Clear, calling Clear again sends nothing.
    windows.Clear();
    EXPECT_TRUE(calls.empty()) << "a second Clear does nothing";
}

// Before Init, Clear logs no line containing "Clear".
TEST_F(WindowMgr, ClearWithoutInitDoesNothing) {
    windows.Clear();
    EXPECT_EQ(log.Count("Clear"), 0u);
}

// Update walks the open list as it stood before the pass. On the first pass, a closes itself and
// opens d, and b closes c. So c, closed before its turn, is not updated, and d, opened during the
// pass, waits for the next pass, where the list is b, d.
TEST_F(WindowMgr, UpdateRunsTheHudAndTheOpenWindowsOverAStableList) {
    TestWindow a(&windows, &calls, "a"), b(&windows, &calls, "b"), c(&windows, &calls, "c"), d(&windows, &calls, "d");
    a.Open(true, 300);
    b.Open(true, 300);
    c.Open(true, 300);
    a.onUpdate = [&](TestWindow& self) {
        self.Close();  // closes itself
        d.Open(true, 300);
    };
    b.onUpdate = [&](TestWindow&) { c.Close(); };
    calls.clear();
    windows.Update();
    EXPECT_EQ(calls, (Calls{"a Update", "a Close", "d Open 1 300", "b Update", "c Close"}));
    calls.clear();
    a.onUpdate = nullptr;
    b.onUpdate = nullptr;
    windows.Update();
    EXPECT_EQ(calls, (Calls{"b Update", "d Update"}));
    // Takes the stack windows off the open list before they are destroyed.
    windows.CloseAllWindows();
}

// CloseAllWindows(false) closes each window once, even when a CloseFromList reopens a window. The
// Close that follows undoes the reopen, and the list ends empty.
TEST_F(WindowMgr, CloseAllClosesEachWindowOnceAndEmptiesTheList) {
    TestWindow a(&windows, &calls, "a"), b(&windows, &calls, "b");
    a.Open(true, 300);
    b.Open(true, 300);
    a.onCloseFromList = [&](TestWindow& self) { self.Open(true, 300); };  // comes back
    b.onCloseFromList = [&](TestWindow&) { a.Open(true, 300); };
    calls.clear();
    windows.CloseAllWindows(false);
    EXPECT_TRUE(windows.GetOpenList().empty());
    EXPECT_EQ(calls, (Calls{"a CloseFromList", "a Open 1 300", "a Close", "b CloseFromList", "a Open 1 300",
                            "b Close"}));
    // Through the declared form too.
    a.onCloseFromList = nullptr;
    b.onCloseFromList = nullptr;
    a.Open(true, 300);
    // Calls CloseAllWindows through the QelGuiWindowMgr type, whose declaration allows the call
    // with no argument.
    static_cast<QelGuiWindowMgr&>(windows).CloseAllWindows();
    EXPECT_TRUE(windows.GetOpenList().empty());
}

TEST_F(WindowMgr, EscapeClosesTheLastWindowOpened) {
    // With no open window there is nothing to close, so the call returns false.
    EXPECT_FALSE(windows.CloseLastOpenedWindow());
    TestWindow a(&windows, &calls, "a"), b(&windows, &calls, "b");
    a.Open(true, 300);
    b.Open(true, 300);
    // b is the last window opened. Its refusal makes the call return false, but b is still closed
    // and removed, leaving only a.
    b.closeAnswer = false;
    calls.clear();
    EXPECT_FALSE(windows.CloseLastOpenedWindow());
    EXPECT_EQ(calls, (Calls{"b CloseFromList", "b Close"}));
    EXPECT_EQ(windows.GetOpenList(), (std::vector<QelGuiBaseWindow*>{&a}));
    EXPECT_TRUE(windows.CloseLastOpenedWindow());
    EXPECT_TRUE(windows.GetOpenList().empty());
}

TEST_F(WindowMgr, NpcShops) {
    // Shops are keyed by number and allocated with new. The manager deletes them, as the Clear
    // test shows with "shop deleted".
    auto* shop = new TestWindow(&windows, &calls, "shop");
    windows.AddNpcShop(4, shop);
    windows.AddNpcShop(5, new TestWindow(&windows, &calls, "other"));
    EXPECT_EQ(windows.FindNpcShop(4), shop);
    EXPECT_EQ(windows.FindNpcShop(6), nullptr);
    EXPECT_FALSE(windows.IsAnyNpcShopOpen());
    shop->Open(true, 300);
    EXPECT_TRUE(windows.IsAnyNpcShopOpen());
    // DeleteAllNpcShops also takes the opened shop off the open list.
    windows.DeleteAllNpcShops();
    EXPECT_EQ(windows.FindNpcShop(4), nullptr);
    EXPECT_TRUE(windows.GetOpenList().empty());
}

TEST_F(WindowMgr, MainMovieFocusReloadAndActivation) {
    Calls movieCalls;
    ReplyingMovie main(&movieCalls);
    windows.m_pMainMovie = &main;
    // Focus invokes SetFocus(). Reload invokes OnReLoadeFlash() and then IsVisible(1).
    windows.SetFocusMainFlash();
    windows.ReloadMainMovie();
    EXPECT_EQ(movieCalls, (Calls{"SetFocus()", "OnReLoadeFlash()", "IsVisible(1)"}));

    movieCalls.clear();
    // Activating an inert movie makes it kLoaded and invokes the background, focus and scale
    // calls. The scale mode comes from the game option, here 2.
    options.interfaceScaleMode = 2;
    main.SetState(QelFlashMovie::kInert);
    windows.ActivateMainMovie();
    EXPECT_EQ(main.GetState(), QelFlashMovie::kLoaded);
    EXPECT_EQ(movieCalls, (Calls{"SetHideBackground(1)", "SetFocus()", "SetScaleMode(2)"}));

    // A movie that never loads: the wait ends on the driven clock.
    movieCalls.clear();
    // A movie that is not loaded is waited on for at least kActivateWaitMs of the driven tick
    // count. It stays not loaded, gets no invoke, and the failure is logged once.
    main.SetState(QelFlashMovie::kNotLoaded);
    const uint32_t start = plat::GetTickCount();
    windows.ActivateMainMovie();
    EXPECT_GE(plat::GetTickCount() - start, QelGuiWindowMgr::kActivateWaitMs);
    EXPECT_EQ(main.GetState(), QelFlashMovie::kNotLoaded);
    EXPECT_TRUE(movieCalls.empty());
    EXPECT_EQ(log.Count("[QelGuiWindowMgr::ActivateMainMovie] main movie not loaded"), 1u);
    windows.m_pMainMovie = nullptr;
}

TEST_F(WindowMgr, TheHudRootShowsAndHidesItsMembers) {
    FillRows();
    windows.Init();
    QelGuiGame* hud = windows.GetGameHud();
    for (int m = 0; m < QelGuiGame::kMemberCount; ++m) {
        const auto member = static_cast<QelGuiGame::Member>(m);
        // After Init every HUD member is closed.
        EXPECT_EQ(hud->GetMember(member)->IsOpen(), false);
    }
    calls.clear();
    // Showing opens members 6, 2, 3 and 5 with "Open 0 300". Hiding closes 6, 2, 3, 4 and 5.
    // Members 0 and 1 take part in neither.
    windows.ShowGameHud(true);
    EXPECT_EQ(calls, (Calls{"hud6 Open 0 300", "hud2 Open 0 300", "hud3 Open 0 300", "hud5 Open 0 300"}));
    calls.clear();
    windows.ShowGameHud(false);
    EXPECT_EQ(calls, (Calls{"hud6 Close", "hud2 Close", "hud3 Close", "hud4 Close", "hud5 Close"}));
    calls.clear();
    // After Init, Update reaches only HUD member 0.
    windows.Update();
    EXPECT_EQ(calls, (Calls{"hud0 Update"})) << "the player state runs once initialised";
    windows.Clear();
}

TEST_F(WindowMgr, TheOptionWriterAsksMainForItsLayout) {
    // The option file is written to the current directory, so the test moves it into a temporary
    // one.
    fstest::TempDir dir;
    fstest::CurrentDirGuard inside(dir.Root());
    Calls movieCalls;
    ReplyingMovie main(&movieCalls);
    main.SetCommandHandler(&windows);
    // main answers SendWindowsPosition by sending SaveWindows with "chat:1,2" back through the
    // manager, from inside the invoke.
    main.reply = [&](const char* path) {
        if (std::string(path) == "SendWindowsPosition") {
            EXPECT_TRUE(main.Send("SaveWindows", "chat:1,2"));
        }
    };
    windows.m_pMainMovie = &main;
    g_spGuiWindowMgr = &windows;
    // Hooks the option writer so that SaveGameOption asks the main movie for the layout first.
    windows.InstallWindowPositionRefresh();
    const std::u16string wide = u"chat:1,2";
    // The layout is searched for in the file as the raw bytes of its UTF-16 string.
    const std::string needle(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    // The main movie is asked in both settings. The positions are stored in the options and
    // written to the file only when useSavedWindowPositions is 1.
    for (uint8_t on : {0, 1}) {
        SCOPED_TRACE(int(on));
        options.useSavedWindowPositions = on;
        options.windowPositions.clear();
        movieCalls.clear();
        options.SaveGameOption();
        EXPECT_EQ(movieCalls, (Calls{"SendWindowsPosition()"}));
        EXPECT_EQ(U8(options.windowPositions), on ? "chat:1,2" : "");
        EXPECT_EQ(dir.ReadFile("option").find(needle) != std::string::npos, on == 1);
    }
    // Removes the hook and the globals, because they point at this test's local movie and manager.
    options.SetWindowPositionRefresh(nullptr);
    g_spGuiWindowMgr = nullptr;
    windows.m_pMainMovie = nullptr;
}

}  // namespace
