// The commands of the world's movies: the listener first, then the movie's own handler; the
// roll-over reports kept for the buttons' notifications and sent nowhere.
#include "engine/world/QelAppCommandHandler.h"

#include <gtest/gtest.h>

#include "engine/world/FlashTestSupport.h"
#include "movieplayer/core/GmvMovieRoot.h"

namespace {

using namespace flashtest;

class AppCommands : public FlashWorldFixture {
protected:
    void SetUp() override {
        FlashWorldFixture::SetUp();
        MovieSource m;
        m.frames = {"function Send(c, a) { fscommand(c, a); }\nstop();\n"};
        Mount({{"sender", Compile(m)}});
        // The third argument of LoadFlash is passed through as given; `own` becomes the movie's
        // own handler, which the tests expect to run after any world listener.
        movie = world->LoadFlash("sender", &own, true);
        ASSERT_NE(movie, nullptr);
        // The roll-over bookkeeping is shared state, so it is reset here and again in TearDown.
        // Each test therefore starts from, and leaves behind, a default state.
        QelRollOver() = QelRollOverState();
    }
    void TearDown() override {
        QelRollOver() = QelRollOverState();
        FlashWorldFixture::TearDown();
    }
    void Send(const std::string& command, const std::string& arguments) {
        // Calls the movie's script function Send with two string arguments, so the movie itself
        // raises fscommand(command, arguments). Each command therefore takes the real path from
        // the player to the world's command handler.
        movie->InvokeArgs("Send", "%s,%s", command.c_str(), arguments.c_str());
    }
    RecordingHandler own, listener;
    QelFlashMovie* movie = nullptr;
};

TEST_F(AppCommands, TheListenerSeesEveryCommandFirst) {
    struct Case {
        const char* what;
        bool withListener;
        bool listenerTakes;
        size_t listenerCalls;
        size_t ownCalls;
    };
    // Each case gives the expected call counts. A listener that answers true stops the command
    // there; one that answers false, or no listener at all, lets the movie's own handler run.
    const Case cases[] = {
        {"a listener that takes the command", true, true, 1, 0},
        {"a listener that lets it pass", true, false, 1, 1},
        {"no listener", false, false, 0, 1},
    };
    for (const Case& c : cases) {
        own.calls.clear();
        listener.calls.clear();
        listener.answer = c.listenerTakes;
        world->SetCommandListener(c.withListener ? &listener : nullptr);
        Send("msg_Lobby_Login_Okbutton", "demo@demo");
        EXPECT_EQ(listener.calls.size(), c.listenerCalls) << c.what;
        EXPECT_EQ(own.calls.size(), c.ownCalls) << c.what;
        // Whoever saw the command must have got it unchanged, as "command arguments", and must
        // have been told the movie that sent it.
        for (const auto* seen : {&listener, &own})
            if (!seen->calls.empty()) {
                EXPECT_EQ(seen->calls[0], "msg_Lobby_Login_Okbutton demo@demo") << c.what;
                EXPECT_EQ(seen->lastMovie, movie) << c.what;
            }
    }
}

TEST_F(AppCommands, ACommandOfARootWithoutItsMovieGoesNowhere) {
    world->SetCommandListener(&listener);
    // Without host data the root cannot be traced back to its QelFlashMovie, so neither the
    // listener nor the movie's own handler can be reached.
    movie->GetMovieRoot()->SetHostData(nullptr);
    Send("close", "");
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(own.calls.empty());
    // Puts the link back so the rest of the fixture's life sees the root as it was loaded.
    movie->GetMovieRoot()->SetHostData(movie);
}

TEST_F(AppCommands, AHandlerWithoutItsWorldSaysSoAndGoesOnWithTheMoviesHandler) {
    world->SetCommandListener(&listener);
    // The listener is set on the world, so a handler without its world skips it. The handler logs
    // one complaint and still hands the command to the movie's handler.
    world->GetCommandHandler()->ForgetWorld();
    // The log is emptied first so that only the lines of this one send are matched.
    log.Reset();
    Send("close", "now");
    EXPECT_EQ(LogWith("QelAppCommandHandler"), std::vector<std::string>{"QelAppCommandHandler::m_pApp == NULL !!!!!"});
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(own.calls, std::vector<std::string>{"close now"});
}

TEST_F(AppCommands, RollOverReportsAreKeptAndSentNowhere) {
    world->SetCommandListener(&listener);
    clock.SetTicks(5000);
    Send("RollOverInform", "btn_eng");
    EXPECT_STREQ(QelRollOver().currentName, "btn_eng");
    EXPECT_STREQ(QelRollOver().currentSubName, "");
    // After the reset, the first report leaves "null" as the previous name. The tick is taken from
    // the fixture's clock at the moment of the report.
    EXPECT_STREQ(QelRollOver().previousName, "null");
    EXPECT_EQ(QelRollOver().lastInformTick, 5000u);
    // RollOverInform2 splits its argument at the first dot: "slot.item.3" gives the name "slot"
    // and the sub-name "item.3".
    Send("RollOverInform2", "slot.item.3");
    EXPECT_STREQ(QelRollOver().currentName, "slot");
    EXPECT_STREQ(QelRollOver().currentSubName, "item.3");
    EXPECT_STREQ(QelRollOver().previousName, "null") << "only RollOverInform moves the current name back";
    clock.SetTicks(5100);
    Send("RollOverInform", "btn_kor");
    // The next RollOverInform moves the current name and sub-name, here those set by
    // RollOverInform2, into the previous ones.
    EXPECT_STREQ(QelRollOver().previousName, "slot");
    EXPECT_STREQ(QelRollOver().previousSubName, "item.3");
    EXPECT_EQ(QelRollOver().lastInformTick, 5100u);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(own.calls.empty());
}

TEST_F(AppCommands, LongTextsAreKeptWholeForHandlersAndCutForTheBookkeeping) {
    const std::string argument(300, 'x');
    Send("chat", argument);
    EXPECT_EQ(own.calls, std::vector<std::string>{"chat " + argument});
    // Both reports keep at most 127 characters of a name.
    Send("RollOverInform", argument);
    // 300 characters are cut to 127, while the handler above got all 300.
    EXPECT_EQ(std::string(QelRollOver().currentName), std::string(127, 'x'));
    Send("RollOverInform2", std::string(200, 'y') + "." + std::string(200, 'z'));
    // The whole text is cut to 127 before it is split. The first 127 characters are all 'y', so no
    // dot is left and the sub-name is empty.
    EXPECT_EQ(std::string(QelRollOver().currentName), std::string(127, 'y'));
    EXPECT_STREQ(QelRollOver().currentSubName, "");
    Send("RollOverInform2", std::string(100, 'y') + "." + std::string(200, 'z'));
    EXPECT_EQ(std::string(QelRollOver().currentName), std::string(100, 'y'));
    // 100 'y' plus the dot take 101 of the 127 characters, which leaves 26 for the sub-name.
    EXPECT_EQ(std::string(QelRollOver().currentSubName), std::string(26, 'z'));
}

}  // namespace
