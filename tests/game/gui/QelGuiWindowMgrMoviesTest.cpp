// The window manager on a started engine whose world has the movie loader, with the demo's
// interface movies ("main" and "noticeDlg", built as the demo builder builds them) in the
// interface archive: what Init loads and how, commands sent by "main"'s own script reaching
// their rows through the world's command handler, the clipboard command reaching the system
// clipboard, and what Clear lets go.
#include <gtest/gtest.h>

#include <algorithm>

#include "demobuild/DemoBuild.h"
#include "engine/world/FlashTestSupport.h"
#include "game/gui/GuiTestSupport.h"
#include "game/options/QelGameOption.h"
#include "movieplayer/core/GmvMovieRoot.h"

using namespace guitest;

namespace {

std::vector<uint8_t> DemoMovie(const char* name) {
    std::vector<uint8_t> swf;
    std::string error;
    EXPECT_TRUE(demobuild::BuildDemoMovie(name, &swf, error)) << name << ": " << error;
    return swf;
}

class WindowMgrMovies : public flashtest::FlashEngineFixture {
protected:
    void SetUp() override {
        FlashEngineFixture::SetUp();
        flashtest::MovieSource field;
        field.frames = {"_root.createTextField(\"field\", 1, 10, 10, 300, 24);\n"
                        "field.type = \"input\";\n"
                        "field.text = \"\";\n"
                        "Selection.setFocus(field);\n"
                        "stop();\n"};
        Mount({{"main", DemoMovie("main")}, {"noticeDlg", DemoMovie("noticeDlg")}, {"field", flashtest::Compile(field)}});
        windows.SetWorld(world);
        for (int32_t row = 1; row < QelGuiWindowMgr::kRowSlots; ++row)
            windows.RowSpecAt(row).create = TestRow(&calls, std::to_string(row));
        windows.m_HudMembers = [this](QelGuiGame& hud) {
            for (int m = 0; m < QelGuiGame::kMemberCount; ++m)
                hud.m_Factories[static_cast<size_t>(m)] = TestRow(&calls, "hud" + std::to_string(m));
        };
    }
    void TearDown() override {
        // The manager lets its movies go while the world is still there.
        windows.Clear();
        FlashEngineFixture::TearDown();
    }
    // The created rows, in order, from the recorded calls.
    std::vector<std::string> Created() const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.size() > 8 && c.compare(c.size() - 8, 8, " created") == 0) out.push_back(c.substr(0, c.size() - 8));
        return out;
    }
    // The engine log's lines of the main movie's load.
    std::vector<std::string> Ticks() const {
        std::vector<std::string> out;
        for (const std::string& line : Log())
            if (line.rfind("(!)Main Flash Loading Tick : ", 0) == 0) out.push_back(line);
        return out;
    }
    // A step of the game's frame: the world advances its movies.
    void Frame() {
        clock.Advance(42);
        world->AdvanceFlash();
    }
    QelGameOption options;
    Calls calls;
    TestMgr windows{&calls};
    RecordingChat chat{&calls};
};

TEST_F(WindowMgrMovies, InitLoadsMainInertAndTheNoticeDialogActiveBetweenRowsNinetyOneAndNinetyTwo) {
    size_t createdBeforeMain = 0;
    // Row 92 is made after both movies: it sees them in place.
    windows.RowSpecAt(QelGuiWindowMgr::kRowChannel).create = [&](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* {
        createdBeforeMain = Created().size();
        EXPECT_NE(owner->GetMainMovie(), nullptr);
        EXPECT_NE(owner->GetNoticeMovie(), nullptr);
        calls.push_back("92 created");
        return new TestWindow(owner, &calls, "92");
    };
    windows.RowSpecAt(QelGuiWindowMgr::kRowGachaBox).create = [&](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* {
        EXPECT_EQ(owner->GetMainMovie(), nullptr) << "row 91 comes before the movies";
        calls.push_back("91 created");
        return new TestWindow(owner, &calls, "91");
    };
    windows.Init();
    EXPECT_EQ(createdBeforeMain, 7u + 91u + 2u);
    const std::vector<std::string> created = Created();
    ASSERT_EQ(created.size(), 7u + 97u);
    EXPECT_EQ(created.front(), "hud6") << "the HUD root first";
    EXPECT_EQ(std::vector<std::string>(created.end() - 4, created.end()),
              (std::vector<std::string>{"92", "93", "94", "95"}));

    QelFlashMovie* main = windows.GetMainMovie();
    QelFlashMovie* notice = windows.GetNoticeMovie();
    ASSERT_NE(main, nullptr) << movieLog->messages;
    ASSERT_NE(notice, nullptr) << movieLog->messages;
    EXPECT_EQ(main->GetState(), QelFlashMovie::kInert);
    EXPECT_EQ(main->GetCommandHandler(), &windows);
    EXPECT_STREQ(main->GetFilePath(), ".\\FlashUI\\main.swf");
    EXPECT_EQ(notice->GetState(), QelFlashMovie::kLoaded);
    EXPECT_EQ(notice->GetCommandHandler(), &windows);
    EXPECT_EQ(notice->GetDrawGroup(), 1);
    EXPECT_EQ(notice->GetHideBackground(), 1);
    EXPECT_EQ(notice->GetMovieRoot()->GetFitMode(), 0) << "scale mode 0: not scaled";
    EXPECT_EQ(Ticks().size(), 1u);

    // An inert main movie is not advanced: it has told nothing yet.
    Frame();
    EXPECT_FALSE(windows.AreMoviesLoaded());

    // A second Init makes and loads nothing.
    const size_t made = calls.size();
    windows.Init();
    EXPECT_EQ(calls.size(), made);
    EXPECT_EQ(windows.GetMainMovie(), main);
    EXPECT_EQ(Ticks().size(), 1u);
    EXPECT_EQ(std::count_if(world->m_FlashMovies.begin(), world->m_FlashMovies.end(),
                            [](const QelFlashMovie* m) { return m != nullptr; }),
              2);
}

TEST_F(WindowMgrMovies, MainsOwnScriptReachesItsRowsThroughTheWorldsCommandHandler) {
    windows.Init();
    windows.m_pChatWindowMgr = &chat;
    QelFlashMovie* main = windows.GetMainMovie();
    ASSERT_NE(main, nullptr) << movieLog->messages;
    windows.ActivateMainMovie();
    ASSERT_EQ(main->GetState(), QelFlashMovie::kLoaded);
    movieLog->TakeTraces();

    // The movie's next frame tells it has loaded; the manager answers with the layout switch.
    Frame();
    EXPECT_TRUE(windows.AreMoviesLoaded());
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"UseSaveWindowPos false"});

    calls.clear();
    main->InvokeArgs("SendCommand", "%s,%s", "Emoticon@Show", "7@8");
    main->InvokeArgs("DisplayMessage", "%s", "from the movie");
    main->InvokeArgs("onMouseIconView", "%s", "1");
    EXPECT_EQ(calls, (Calls{"13 cmd=Show args=7@8", "chat 5 from the movie"}));
    EXPECT_EQ(windows.m_bMouseIconView, 1);

    // A command whose answer invokes the movie again, from inside the movie's own call.
    main->InvokeArgs("MouseRollOver_3dotAddedText", "%s", "long name...");
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"SetTooltip 0 long name... 0 false undefined"});
    main->InvokeArgs("TextFucusInput", "%b,%s", true, "");
    EXPECT_TRUE(windows.HasTextFocus());
    EXPECT_EQ(movieLog->TakeTraces(), std::vector<std::string>{"SetFlashTextFocus true"});
    windows.m_pChatWindowMgr = nullptr;
}

TEST_F(WindowMgrMovies, TheClipboardCommandReachesTheSystemClipboardAndPastesIntoAField) {
    windows.Init();
    QelFlashMovie* main = windows.GetMainMovie();
    ASSERT_NE(main, nullptr) << movieLog->messages;
    windows.ActivateMainMovie();
    Frame();

    // "undefined" is what a movie sends for an empty selection: nothing is copied.
    plat::headless::ExternalClipboard(u"before");
    Pump();
    main->InvokeArgs("Clipboard", "%s", "undefined");
    EXPECT_EQ(flashtest::SystemClipboardText(), std::optional<std::u16string>(u"before"));
    main->InvokeArgs("Clipboard", "%s", "copied \xC3\xA9");
    EXPECT_EQ(flashtest::SystemClipboardText(), std::optional<std::u16string>(u"copied \u00e9"));

    QelFlashMovie* field = world->LoadFlash("field", nullptr, true);
    ASSERT_NE(field, nullptr) << movieLog->messages;
    plat::headless::Focus(window.Handle(), true);
    Pump();
    Frame();
    CtrlKey('V');
    EXPECT_EQ(field->GetString("field.text"), "copied \xC3\xA9");
}

TEST_F(WindowMgrMovies, ClearLetsAnActiveMainGoAndLeavesAnInertOneToTheWorld) {
    for (const bool activate : {true, false}) {
        SCOPED_TRACE(activate);
        windows.Init();
        QelFlashMovie* main = windows.GetMainMovie();
        QelFlashMovie* notice = windows.GetNoticeMovie();
        ASSERT_TRUE(main && notice) << movieLog->messages;
        if (activate) windows.ActivateMainMovie();
        windows.Clear();
        EXPECT_EQ(windows.GetMainMovie(), nullptr);
        EXPECT_EQ(windows.GetNoticeMovie(), nullptr);
        Frame();
        EXPECT_EQ(movietest::InSlot(world, main), !activate) << "an active movie is gone after the next pass";
        EXPECT_FALSE(movietest::InSlot(world, notice)) << "the notice dialog was active";
        // What the world still holds goes with it.
        for (QelFlashMovie*& slot : world->m_FlashMovies) {
            delete slot;
            slot = nullptr;
        }
    }
}

}  // namespace
