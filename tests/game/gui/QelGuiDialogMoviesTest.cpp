// The message and input dialogs with their own movies: the demo's "msg_dialog" and "InputDlg"
// (built as the demo builder builds them) loaded through the world's movie loader, the
// dialogs as their command handlers.
#include <gtest/gtest.h>

#include "demobuild/DemoBuild.h"
#include "engine/world/FlashTestSupport.h"
#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiInputDlg.h"
#include "game/gui/QelGuiMsgDlg.h"

using namespace guitest;

namespace {

std::vector<uint8_t> DialogMovie(const char* name) {
    std::vector<uint8_t> swf;
    std::string error;
    EXPECT_TRUE(demobuild::BuildDemoMovie(name, &swf, error)) << name << ": " << error;
    return swf;
}

class DialogMovies : public flashtest::FlashEngineFixture {
protected:
    void SetUp() override {
        FlashEngineFixture::SetUp();
        Mount({{"msg_dialog", DialogMovie("msg_dialog")}, {"InputDlg", DialogMovie("InputDlg")}});
        windows = std::make_unique<QelGuiWindowMgr>();
        windows->SetWorld(world);
        windows->GetToolTip()->m_nOwnerPlace = 999;
    }
    void TearDown() override {
        // The dialogs let their movies go while the world is still there.
        windows.reset();
        FlashEngineFixture::TearDown();
    }
    void Frame() {
        clock.Advance(42);
        world->AdvanceFlash();
    }
    std::unique_ptr<QelGuiWindowMgr> windows;
};

TEST_F(DialogMovies, TheMessageDialogsMovieShowsTheTextAndItsFirstButtonAnswers) {
    QelGuiMsgDlg* dialog = windows->ShowMsgDlg(u"Connection lost", 2);
    ASSERT_NE(dialog, nullptr);
    QelFlashMovie* movie = dialog->GetOwnMovie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(dialog->IsInitialised());
    EXPECT_EQ(movie->GetDrawGroup(), 2);
    EXPECT_EQ(movie->GetHideBackground(), 1);
    EXPECT_EQ(movie->GetInputLayer(), 1) << "shown while open";
    EXPECT_NE(dialog->GetWindowName().rfind(u"ModalLess_", 0), MoString::npos);
    Frame();
    const std::vector<std::string> traces = movieLog->TakeTraces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "MsgDlgOpen Connection lost 2"), traces.end())
        << ::testing::PrintToString(traces);

    std::vector<int32_t> results;
    dialog->m_Callback = [&](int32_t code, QelGuiMsgDlg*) { results.push_back(code); };
    // A press and release over the first button (type 2 answers 1 on it).
    world->OnMouseMessage(nullptr, plat::WM_MOUSEMOVE, 0, plat::MAKELPARAM(360, 448));
    Frame();
    world->OnMouseMessage(nullptr, plat::WM_LBUTTONDOWN, 0, plat::MAKELPARAM(360, 448));
    Frame();
    world->OnMouseMessage(nullptr, plat::WM_LBUTTONUP, 0, plat::MAKELPARAM(360, 448));
    Frame();
    Frame();
    EXPECT_EQ(results, std::vector<int32_t>{1});
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(movie->GetInputLayer(), 0) << "hidden once closed";
}

TEST_F(DialogMovies, TheInputDialogsOkSendsTheFieldsText) {
    QelGuiInputDlg* dialog = windows->ShowInputDlg(u"Your name?", 16, 3, false);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->GetOwnMovie(), nullptr);
    std::vector<std::string> texts;
    dialog->SetTextCallback([&](const MoString& text, int32_t result, QelGuiInputDlg*) {
        texts.push_back(U8(text) + " " + std::to_string(result));
    });
    dialog->SetInputText(u"Alice");
    Frame();
    // The Enter key: the movie answers with "ok" and the field's text.
    EXPECT_EQ(dialog->OnCountBoxOk(), 1);
    Frame();
    EXPECT_EQ(texts, std::vector<std::string>{"Alice 0"});
    EXPECT_FALSE(dialog->IsOpen());
    const std::vector<std::string> traces = movieLog->TakeTraces();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "InputDlgOpen Your name? 16 3 false"), traces.end())
        << ::testing::PrintToString(traces);
}

}  // namespace
