// The main window: its creation, the window procedure's messages in the game's states, the
// 10 ms message loop with its catch-up and idle sleep, its exception handling, hiding the
// input method's windows and the screenshot.
#include "game/shell/QelMainWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/util/MoException.h"
#include "engine/render/QelRender.h"
#include "engine/world/QelWorld.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "game/shell/ShellTestSupport.h"
#include "platform/input/Ime.h"
#include "platform/input/VirtualKeys.h"
#include "platform/sync/NativeThread.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"

namespace {

using namespace shelltest;

// True when `line` is `prefix`, one or more decimal digits, then `suffix`.
bool IsNumberedLine(const std::string& line, const std::string& prefix, const std::string& suffix) {
    // The length must exceed prefix plus suffix so at least one digit sits between them; this also
    // keeps the suffix compare below from starting before the line. For example, prefix "A(" and
    // suffix ")\n" reject "A()\n", whose length 4 equals 2 + 2.
    if (line.size() <= prefix.size() + suffix.size()) return false;
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    if (line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    // Only the span between prefix and suffix is checked, so "A(12)\n" passes and "A(1x)\n" fails
    // at the 'x'.
    for (size_t i = prefix.size(); i < line.size() - suffix.size(); ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    return true;
}

// Adds helpers that send messages straight to the fixture's window and count log lines. `flows`
// records, in order, what the test flows were asked to do.
class MainWindow : public ShellFixture {
protected:
    // The window and the game object, with a test flow current as flow 1.
    void MakeWindowInFlow(int32_t flow) {
        // The window must exist before a flow is chosen, because entering a flow may already post
        // or log through it.
        MakeWindow();
        game->SetNextGameFlow(flow);
        // Entering the flow records calls of its own; clearing them leaves only what the test
        // itself causes.
        flows.calls.clear();
    }
    // The cast holds only while the current flow is one of the recording test flows, which is the
    // case once a flow has been entered through this fixture.
    RecordingFlow* Flow() const { return static_cast<RecordingFlow*>(game->GetCurrentFlow()); }
    plat::LRESULT Send(uint32_t message, plat::WPARAM wParam = 0, plat::LPARAM lParam = 0) {
        // Sent, not posted, so the window procedure runs at once and its return value can be
        // compared directly.
        return plat::SendMessageW(window, message, wParam, lParam);
    }
    // Counts the log lines that contain `line`, so a test can tell how many new entries an action
    // added.
    size_t Count(const std::string& line) const { return Containing(Log(), line).size(); }

    // Holds call names such as "notice 1", "update" and "confirm quit" in the order the flows
    // received them.
    TestFlows flows;
};

TEST_F(MainWindow, IsTitledWithTheVersionAndSizedByTheOptions) {
    options->windowWidth = 800;
    options->windowHeight = 600;
    MakeWindow();
    // The title is compared with one literal, so any change to the version text must be made here
    // as well.
    EXPECT_EQ(plat::GetWindowTextW(window), u"LORVANE_ZNR 3.8.0.0_1200726_v1");
    plat::RECT client{};
    plat::GetClientRect(window, &client);
    // Grown by the frame with a menu bar, less the menu bar's height: the window has no menu,
    // so its client area is the options' size.
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    plat::RECT outer{};
    plat::GetWindowRect(window, &outer);
    plat::RECT expected{0, 0, 800, 600};
    // For a window without a menu, this gives the outer size needed for an 800 by 600 client area;
    // it must match the real window's frame.
    plat::AdjustWindowRect(&expected, plat::WS_OVERLAPPEDWINDOW, false);
    EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
    EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
    // Creating the window also brings the zone-load control's singleton into being.
    EXPECT_NE(QelZoneLoadControl::Instance(), nullptr);
    // The multisample level is taken from the options' anti-aliasing value.
    EXPECT_EQ(game->m_nMultiSampleLevel, options->antiAliasing);
}

TEST_F(MainWindow, MessagesAsTheirStatesAsk) {
    MakeWindowInFlow(QelGame::kFlowIntro);
    struct Case {
        uint32_t message;
        plat::WPARAM wParam;
        plat::LRESULT answer;
        std::vector<std::string> flowCalls;
    };
    // An answer of 1 means the window procedure handled the message itself, so no default sizing,
    // moving, menu, screen-saver, monitor-power, maximise or restore takes place. The three user
    // messages are handed to the flow as notices 1 to 3 and answered 0. SC_RESTORE | 2 checks that
    // the restore command is still recognised when extra low bits are set in wParam.
    const Case cases[] = {
        {plat::WM_ERASEBKGND, 0, 1, {}},
        {plat::WM_SYSCOMMAND, plat::SC_SIZE, 1, {}},
        {plat::WM_SYSCOMMAND, plat::SC_MOVE, 1, {}},
        {plat::WM_SYSCOMMAND, plat::SC_KEYMENU, 1, {}},
        {plat::WM_SYSCOMMAND, plat::SC_SCREENSAVE, 1, {}},
        {plat::WM_SYSCOMMAND, plat::SC_MONITORPOWER, 1, {}},
        {plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 1, {}},
        {plat::WM_SYSCOMMAND, plat::SC_RESTORE | 2, 1, {}},
        {plat::WM_USER + 40, 0, 0, {"notice 1"}},
        {plat::WM_USER + 41, 0, 0, {"notice 2"}},
        {plat::WM_USER + 48, 0, 0, {"notice 3"}},
    };
    for (const Case& c : cases) {
        // Each case is checked against its own calls only.
        flows.calls.clear();
        // On failure, the message and wParam are printed in hex to name the case.
        EXPECT_EQ(Send(c.message, c.wParam), c.answer) << std::hex << c.message << " " << c.wParam;
        EXPECT_EQ(flows.calls, c.flowCalls) << std::hex << c.message;
    }
    // Every other message reaches the flow's hook first.
    Flow()->messages.clear();
    // Space is in none of the cases above, so it takes the general path to the flow's hook.
    Send(plat::WM_KEYDOWN, plat::VK_SPACE);
    EXPECT_EQ(Flow()->messages, std::vector<uint32_t>{plat::WM_KEYDOWN});
}

TEST_F(MainWindow, ActivationAndAMinimisedActiveWindowSeenByTheLoop) {
    Start();
    Pump();
    Send(plat::WM_ACTIVATE, plat::WA_ACTIVE);
    EXPECT_EQ(game->m_bWindowActive, 1);
    // Activation also sets cursor kind 1.
    EXPECT_EQ(game->GetCursorKind(), 1);
    Send(plat::WM_ACTIVATE, plat::WA_INACTIVE);
    EXPECT_EQ(game->m_bWindowActive, 0);
    // Both activation changes are logged, in the order they happened.
    EXPECT_TRUE(InOrder(Log(), {"[WM_ACTIVATE] Activate", "[WM_ACTIVATE] Inactivate"}));

    // Minimised while still marked active: the loop makes it inactive at its next message,
    // whatever that message is.
    plat::ShowWindow(window, plat::SW_MINIMIZE);
    // The minimise has to be processed before IsIconic can report it.
    Pump();
    ASSERT_TRUE(plat::IsIconic(window));
    // Forces the state being tested: minimised but still flagged active.
    game->m_bWindowActive = 1;
    // Recorded first, so only the entry the loop adds is counted.
    const size_t before = Count("[WM_ACTIVATE] Inactivate");
    // Any message will do; a notice is posted only so the loop has something to take.
    plat::PostMessageW(window, plat::WM_USER + 41, 0, 0);
    QelMessageLoop loop;
    // One pass takes the posted message. Because the window is iconic and flagged active, the loop
    // deactivates it, which adds one "Inactivate" log line.
    loop.Step();
    EXPECT_EQ(game->m_bWindowActive, 0);
    EXPECT_EQ(Count("[WM_ACTIVATE] Inactivate"), before + 1);
    // An activation while minimised changes nothing.
    Send(plat::WM_ACTIVATE, plat::WA_ACTIVE);
    // The flag stays 0 because the window is still minimised.
    EXPECT_EQ(game->m_bWindowActive, 0);
}

TEST_F(MainWindow, InFullScreenTheWindowIsAllClientAndInactiveStopsDrawing) {
    Start();
    QelRender* render = QelRender::GetInstance();
    // In windowed mode the hit test falls through to the default processing.
    EXPECT_EQ(Send(plat::WM_NCHITTEST), plat::DefWindowProcW(window, plat::WM_NCHITTEST, 0, 0));
    render->RequestVideoMode(1280, 1, 1024, 0);
    ASSERT_TRUE(render->ApplyVideoModeRequest());
    ASSERT_TRUE(render->IsFullScreen());
    // In full screen, every point answers as client area, so the frame offers no sizing or moving.
    EXPECT_EQ(Send(plat::WM_NCHITTEST), plat::HTCLIENT);
    Send(plat::WM_ACTIVATE, plat::WA_INACTIVE);
    // Losing activation in full screen clears both the render's active and present flags.
    EXPECT_EQ(render->m_bActive, 0);
    EXPECT_EQ(render->m_bPresent, 0);
    Send(plat::WM_ACTIVATE, plat::WA_ACTIVE);
    EXPECT_EQ(render->m_bActive, 1);
    // Rendering in the background keeps the device drawing.
    render->m_bPresent = 1;
    game->m_bBackgroundRender = 1;
    Send(plat::WM_ACTIVATE, plat::WA_INACTIVE);
    // With background rendering on, an inactivation leaves both flags as they were.
    EXPECT_EQ(render->m_bActive, 1);
    EXPECT_EQ(render->m_bPresent, 1);
}

TEST_F(MainWindow, TheCloseButtonByFlow) {
    MakeWindowInFlow(QelGame::kFlowLobby);
    // In the lobby flow, the close button is taken (answer 1) and turned into a quit confirmation;
    // the game itself is not ended.
    EXPECT_EQ(Send(plat::WM_SYSCOMMAND, plat::SC_CLOSE), 1);
    EXPECT_EQ(flows.calls, std::vector<std::string>{"confirm quit"});
    EXPECT_EQ(game->m_bGameCleared, 0);

    game->SetNextGameFlow(QelGame::kFlowZone);
    flows.calls.clear();
    // In the zone flow the close is taken and ignored: no flow call, no clearing.
    EXPECT_EQ(Send(plat::WM_SYSCOMMAND, plat::SC_CLOSE), 1);
    EXPECT_TRUE(flows.calls.empty());
    EXPECT_EQ(game->m_bGameCleared, 0);

    // In the intro the close ends the game at once.
    game->SetNextGameFlow(QelGame::kFlowIntro);
    EXPECT_EQ(Send(plat::WM_SYSCOMMAND, plat::SC_CLOSE), 1);
    // In the intro flow the game is cleared at once.
    EXPECT_EQ(game->m_bGameCleared, 1);
    // The quit that follows the clearing arrives through the message queue, so it is seen only
    // after pumping.
    Pump();
    EXPECT_TRUE(quit);
}

TEST_F(MainWindow, TheCloseInTheLobbysFlowWithoutALobbyEndsTheGame) {
    // The intro moves on to flow 2 before a lobby exists: nothing could confirm the quit.
    QelGame::SetFlowEntry(QelGame::kFlowLobby, {});
    MakeWindowInFlow(QelGame::kFlowLobby);
    // Checks the preconditions first: the lobby flow is current and no lobby object exists.
    ASSERT_EQ(game->GetCurrentFlowId(), QelGame::kFlowLobby);
    ASSERT_EQ(game->GetLobby(), nullptr);
    EXPECT_EQ(Send(plat::WM_SYSCOMMAND, plat::SC_CLOSE), 1);
    // With no lobby to confirm the quit, the close ends the game just as it does in the intro.
    EXPECT_EQ(game->m_bGameCleared, 1);
    Pump();
    EXPECT_TRUE(quit);
}

// A movie of the world's slots that answers input events as the test says and records them.
class InputMovie : public QelFlashMovie {
public:
    // Starts already in the loaded state.
    InputMovie() { m_nState = kLoaded; }
    uint32_t DeliverEvent(const GmvInputEvent& e) override {
        // Each event is recorded as its type and, in hex, the message for input-method events or
        // the key code for others, plus " preview" when flagged. A WM_IME_CHAR (0x286)
        // input-method event therefore reads "14 0x286", and a key event for 'Q' (0x51) reads "5
        // 0x51".
        events.push_back(plat::FormatA("%u 0x%x%s", e.type, e.type == GmvInputEvent::InputMethod ? e.message : e.keyCode,
                                       e.keyPreview ? " preview" : ""));
        // The value each case sets, returned to the world as the movie's answer to the event.
        return answer;
    }
    // Always focused and never hit, so key events are delivered to it and mouse hit tests pass it
    // by.
    bool HasFocus() override { return true; }
    bool HitTest(int32_t, int32_t, int) override { return false; }
    std::vector<std::string> events;
    uint32_t answer = 0;
};

TEST_F(MainWindow, TheWorldSeesTheInputMethodFirstThenTheMessageHook) {
    Start();
    game->SetNextGameFlow(QelGame::kFlowIntro);
    Pump();
    QelWorld* world = game->GetWorld();
    ASSERT_NE(world, nullptr);
    // Stored in the world's slot 31, where the world's input handling finds it.
    auto* movie = new InputMovie;
    world->m_FlashMovies[31] = movie;
    struct Case {
        const char* what;
        uint32_t message;
        plat::WPARAM wParam;
        uint32_t movieAnswer;
        plat::LRESULT answer;
        std::vector<std::string> movieEvents;
        bool flowSees;
    };
    // Set-context is answered 0 before the movie or the flow sees it. An IME character goes to the
    // movie either way; a movie answer of 2 keeps it, while 1 passes it on to the default
    // processing, and both cases return 0. A key reaches the movie first and then the flow.
    // Message 9 is consumed by the world and goes no further.
    const Case cases[] = {
        {"the set-context message is answered at once", plat::WM_IME_SETCONTEXT, 1, 0, 0, {}, false},
        {"a movie takes a character of the input method", plat::WM_IME_CHAR, 0x41, 2, 0, {"14 0x286"}, false},
        {"one it leaves goes to the default processing", plat::WM_IME_CHAR, 0x41, 1, 0, {"14 0x286"}, false},
        {"a key goes on to the world's hook and the flow", plat::WM_KEYDOWN, 'Q', 0, 0, {"5 0x51"}, true},
        {"message 9 is the world's", 9, 0, 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        // The movie's answer and both records are reset so each case is judged alone.
        movie->answer = c.movieAnswer;
        movie->events.clear();
        Flow()->messages.clear();
        EXPECT_EQ(Send(c.message, c.wParam), c.answer) << c.what;
        EXPECT_EQ(movie->events, c.movieEvents) << c.what;
        EXPECT_EQ(!Flow()->messages.empty(), c.flowSees) << c.what;
    }

    // The message loop shows the movies every key message before its translation (after what
    // the default processing posted meanwhile: the input method's character as WM_CHAR).
    Pump();
    QelMessageLoop loop;
    movie->events.clear();
    plat::PostMessageW(window, plat::WM_KEYDOWN, 'Q', 0);
    loop.Step();
    ASSERT_FALSE(movie->events.empty());
    // The key-down message (0x100) is shown to the movies as an input-method event marked preview,
    // before the loop translates it.
    EXPECT_EQ(movie->events[0], "14 0x100 preview");
}

TEST_F(MainWindow, WithoutAWorldTheSetContextMessageIsTheWindowsOwn) {
    MakeWindowInFlow(QelGame::kFlowIntro);
    ASSERT_EQ(game->GetWorld(), nullptr);
    Flow()->messages.clear();
    // With no world, set-context takes the window's own path: answered 0 and not passed to the
    // flow.
    EXPECT_EQ(Send(plat::WM_IME_SETCONTEXT, 1, 0xC000000F), 0);
    EXPECT_TRUE(Flow()->messages.empty());
    Send(plat::WM_KEYDOWN, 'Q');
    // Ordinary keys still reach the flow when there is no world.
    EXPECT_EQ(Flow()->messages, std::vector<uint32_t>{plat::WM_KEYDOWN});
}

TEST_F(MainWindow, WmCloseQuitsAndDestroysTheWindow) {
    MakeWindowInFlow(QelGame::kFlowIntro);
    // WM_CLOSE destroys the window at once, while the quit it posts waits in the queue for the
    // pump.
    Send(plat::WM_CLOSE);
    EXPECT_FALSE(plat::IsWindow(window));
    Pump();
    EXPECT_TRUE(quit);
}

TEST_F(MainWindow, LoadingNoticesPostedFromAnotherThreadArriveInOrder) {
    MakeWindowInFlow(QelGame::kFlowIntro);
    std::thread poster([this] {
        plat::PostMessageW(window, plat::WM_USER + 40, 0, 0);
        plat::PostMessageW(window, plat::WM_USER + 41, 0, 0);
        plat::PostMessageW(window, plat::WM_USER + 48, 0, 0);
    });
    // Joined before pumping, so all three notices are already queued and must come out in the
    // order they were posted.
    poster.join();
    Pump();
    EXPECT_EQ(flows.calls, (std::vector<std::string>{"notice 1", "notice 2", "notice 3"}));
}

TEST_F(MainWindow, JapaneseEnterThatEndsACompositionIsSwallowedWithItsKeyUp) {
    // Text language 1 is the setting under which the test name expects the Japanese handling.
    properties->textLanguage = 1;
    MakeWindowInFlow(QelGame::kFlowIntro);
    Flow()->messages.clear();
    // This notify is passed on to the flow and arms the swallowing of the next Enter.
    Send(plat::WM_IME_NOTIFY, 0x10d);
    // Both the Enter key-down and its key-up are answered 1 and never reach the flow, which has
    // seen only the notify.
    EXPECT_EQ(Send(plat::WM_KEYDOWN, plat::VK_RETURN), 1);
    EXPECT_EQ(Send(plat::WM_KEYUP, plat::VK_RETURN), 1);
    EXPECT_EQ(Flow()->messages, std::vector<uint32_t>{plat::WM_IME_NOTIFY});
    // The next Enter is the game's again.
    Send(plat::WM_KEYDOWN, plat::VK_RETURN);
    // Swallowing covers a single down/up pair; the next Enter reaches the flow again.
    EXPECT_EQ(Flow()->messages.back(), plat::WM_KEYDOWN);

    // Other languages keep every Enter.
    properties->textLanguage = 2;
    Flow()->messages.clear();
    Send(plat::WM_IME_NOTIFY, 0x10d);
    Send(plat::WM_KEYDOWN, plat::VK_RETURN);
    EXPECT_EQ(Flow()->messages, (std::vector<uint32_t>{plat::WM_IME_NOTIFY, plat::WM_KEYDOWN}));
}

TEST_F(MainWindow, TheEndOfTheSessionAsksToLeaveAndEndsTheGame) {
    Start();
    game->SetNextGameFlow(QelGame::kFlowIntro);
    const uint64_t before = plat::GetTickCount64();
    // The query is answered 0; meanwhile the test clock advances by exactly 1000 ms, the second
    // given to the exit requests.
    EXPECT_EQ(Send(plat::WM_QUERYENDSESSION, 0, plat::LPARAM(plat::ENDSESSION_LOGOFF)), 0);
    EXPECT_EQ(plat::GetTickCount64() - before, 1000u) << "a second for the requests to leave";
    EXPECT_EQ(game->m_bGameCleared, 0);
    // Only the end-session message with wParam 0 clears the game; the query alone does not.
    Send(plat::WM_ENDSESSION, 0);
    EXPECT_EQ(game->m_bGameCleared, 1);
    // The log must show the query, the exit request with code 4 and its completion, then the
    // end-session message, then the start of the game's clearing, in that order.
    EXPECT_TRUE(InOrder(Log(), {"WM_QUERYENDSESSION: 0", "RequestExitGame: exitCode 4\n", "RequestExitGame: done\n",
                                "WM_ENDSESSION: 0",
                                "##############[QelGame::ClearGame Start (logout 0, gotolobby 0, call depth 0)!!]"
                                "##############"}));
}

TEST_F(MainWindow, SuspendAndResumeAreTheGamesOwnOtherPowerEventsPassOn) {
    MakeWindowInFlow(QelGame::kFlowIntro);
    Pump();
    Flow()->messages.clear();
    for (uint32_t event : {plat::PBT_APMSUSPEND, plat::PBT_APMRESUMESUSPEND}) {
        // Each power event is delivered to the window and pumped before the next, so its handling
        // is complete.
        plat::headless::Power(event);
        Pump();
    }
    // Suspend and resume are handled without reaching the flow.
    EXPECT_TRUE(Flow()->messages.empty());
    plat::headless::Power(10);  // a power status change
    Pump();
    // Any other power event reaches the flow as WM_POWERBROADCAST.
    EXPECT_EQ(Flow()->messages, std::vector<uint32_t>{plat::WM_POWERBROADCAST});
}

TEST_F(MainWindow, TheInputMethodsWindowsAreMovedOffTheScreen) {
    MakeWindow();
    HideImeWindows(true);
    // The context taken here is released at the end of the test, as the input-method API requires.
    const plat::HIMC context = plat::ImmGetContext(window);
    plat::COMPOSITIONFORM composition{};
    ASSERT_TRUE(plat::ImmGetCompositionWindow(context, &composition));
    // The composition window is forced to (-500, -500), which is off the screen.
    EXPECT_EQ(composition.dwStyle, plat::CFS_FORCE_POSITION);
    EXPECT_EQ(composition.ptCurrentPos.x, -500);
    EXPECT_EQ(composition.ptCurrentPos.y, -500);
    // Candidate windows 0 to 3 are each checked.
    for (uint32_t i = 0; i < 4; ++i) {
        plat::CANDIDATEFORM candidate{};
        ASSERT_TRUE(plat::ImmGetCandidateWindow(context, i, &candidate));
        // Each candidate window excludes an area reaching 5000 by 2000, so it cannot be placed
        // anywhere over the visible screen and is pushed off it as well.
        EXPECT_EQ(candidate.dwStyle, plat::CFS_EXCLUDE) << i;
        EXPECT_EQ(candidate.ptCurrentPos.x, -500) << i;
        EXPECT_EQ(candidate.rcArea.right, 5000) << i;
        EXPECT_EQ(candidate.rcArea.bottom, 2000) << i;
    }
    plat::ImmReleaseContext(window, context);
}

TEST_F(MainWindow, AScreenshotIsAJpegNamedByTheTime) {
    Start();
    // Fields run year, month, day of week, day, hour, minute, second, millisecond. The expected
    // name 2024-3-9-7-5-4-321 leaves out the day of week and uses no zero padding.
    plat::SystemTime t{2024, 3, 0, 9, 7, 5, 4, 321};
    clock.SetLocalTime(t);
    const MoString path = SaveScreenshot();
    // Screenshots go in a "ScreenShot" folder under the base folder.
    EXPECT_EQ(path, properties->GetBaseFolder() + u"ScreenShot\\Lorvane_2024-3-9-7-5-4-321.jpg");
    const std::string file = Dir().ReadFile("ScreenShot/Lorvane_2024-3-9-7-5-4-321.jpg");
    ASSERT_GT(file.size(), 2u);
    // 0xFF 0xD8 is the JPEG start-of-image marker.
    EXPECT_EQ(uint8_t(file[0]), 0xFF);
    EXPECT_EQ(uint8_t(file[1]), 0xD8);
}

// ---- The message loop --------------------------------------------------------------------

class MessageLoop : public MainWindow {
protected:
    // Every test in this group runs the loop with the intro flow current and the game log open, so
    // the log can be searched. The pump and clear discard what startup did.
    void SetUp() override {
        MainWindow::SetUp();
        MakeWindowInFlow(QelGame::kFlowIntro);
        game->CreateLog(u"QelGame.log", properties->GetDataPath(), false, false);
        Pump();
        flows.calls.clear();
    }
    // One "update" call is one frame run by the loop.
    size_t Frames() const { return size_t(std::count(flows.calls.begin(), flows.calls.end(), "update")); }
};

TEST_F(MessageLoop, MessagesKeepFramesAwayAndAPauseGivesOneFrame) {
    QelMessageLoop loop;
    // The loop's last tick time, from which its 10 ms frame steps are counted.
    const uint32_t start = loop.GetLast();
    // The first idle pass already sleeps a millisecond (the counter starts at its limit).
    loop.Step();
    EXPECT_EQ(loop.GetIdleCount(), 0u);
    EXPECT_EQ(plat::TimeGetTime(), start + 1);
    flows.calls.clear();

    // Two messages 3 ms apart: each is taken, no frame runs.
    plat::PostMessageW(window, plat::WM_USER + 41, 0, 0);
    // Step returns true when it took a message; a pass that takes a message runs no frame.
    EXPECT_TRUE(loop.Step());
    clock.Advance(3);
    plat::PostMessageW(window, plat::WM_USER + 41, 0, 0);
    EXPECT_TRUE(loop.Step());
    EXPECT_EQ(Frames(), 0u);

    // A pause of 35 ms: one frame, and the tick clock catches up without repeating it.
    clock.Advance(31);
    ASSERT_EQ(plat::TimeGetTime() - start, 35u);
    // 35 ms covers three 10 ms steps, but only one frame runs. The last tick moves ahead by the
    // whole steps to start + 30, leaving 5 ms pending.
    loop.Step();
    EXPECT_EQ(Frames(), 1u);
    EXPECT_LT(plat::TimeGetTime() - loop.GetLast(), 10u);
    EXPECT_EQ(loop.GetLast(), start + 30);
    // With only 5 ms pending, no frame is due, so the count stays at 1.
    loop.Step();
    EXPECT_EQ(Frames(), 1u);
}

TEST_F(MessageLoop, IdlePassesSleepEvery4001) {
    QelMessageLoop loop;
    // After the first pass, the counter stands at 0 and the clock reflects that pass's sleep.
    loop.Step();  // the first idle pass sleeps
    const uint32_t asleep = plat::TimeGetTime();
    // None of these passes sleeps, and because the clock does not move, none runs a frame either;
    // the counter climbs to 4000.
    for (int i = 0; i < 4000; ++i) loop.Step();
    EXPECT_EQ(plat::TimeGetTime(), asleep) << "4000 passes without a sleep";
    EXPECT_EQ(loop.GetIdleCount(), 4000u);
    // Pass 4001 finds the counter at its limit, sleeps 1 ms and resets the counter to 0.
    loop.Step();
    EXPECT_EQ(plat::TimeGetTime(), asleep + 1);
    EXPECT_EQ(loop.GetIdleCount(), 0u);
}

TEST_F(MessageLoop, AMoExceptionInAFrameIsLoggedAndTheNextTickRuns) {
    int thrown = 0;
    // Only the first update throws.
    Flow()->onUpdate = [&thrown] {
        if (thrown++ == 0) throw MoException(3, u"test", u"MessageLoop");
    };
    QelMessageLoop loop;
    // 10 ms makes exactly one frame due per Step.
    clock.Advance(10);
    loop.Step();
    clock.Advance(10);
    loop.Step();
    // A count of 2 shows that the frame after the exception still ran.
    EXPECT_EQ(thrown, 2);
    const std::vector<std::string> caught = Containing(Log(), "MoException Catched(");
    ASSERT_EQ(caught.size(), 1u);
    // The caught exception leaves one log line of the form "MoException Catched(<digits>)\n".
    EXPECT_TRUE(IsNumberedLine(caught[0], "MoException Catched(", ")\n")) << caught[0];
}

// The filter is a plain function pointer with no captures, so it reads and writes its state
// through these globals.
int32_t g_filterCalls = 0;
int32_t g_filterAnswer = plat::EXCEPTION_EXECUTE_HANDLER;
uint32_t g_filterCode = 0;

int32_t RecordingFilter(plat::EXCEPTION_POINTERS* pointers) {
    ++g_filterCalls;
    // The exception code is 0 when no record is given.
    g_filterCode = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
    return g_filterAnswer;
}

TEST_F(MessageLoop, AnotherExceptionGoesToTheFilterAndEndsTheLoopWithAFailure) {
    Flow()->onUpdate = [] { throw std::runtime_error("a frame's fault"); };
    // Whatever filter was installed is saved here and restored at the end, so later tests see it
    // again.
    const QelMessageLoop::ExceptionFilter previous = QelMessageLoop::SetExceptionFilter(RecordingFilter);
    g_filterCalls = 0;
    g_filterAnswer = plat::EXCEPTION_EXECUTE_HANDLER;
    QelMessageLoop loop;
    // When the filter says to run the handler, Run ends with 1.
    EXPECT_EQ(loop.Run(), 1);
    EXPECT_EQ(g_filterCalls, 1);
    // A C++ exception reaches the filter under the platform's C++ exception code.
    EXPECT_EQ(g_filterCode, plat::EXCEPTION_CPP);
    const std::vector<std::string> raised = Containing(Log(), "[EXCEPTION] RAISED(");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_TRUE(IsNumberedLine(raised[0], "[EXCEPTION] RAISED(", ")\n")) << raised[0];

    // A filter that passes the exception on lets it leave the loop.
    g_filterAnswer = plat::EXCEPTION_CONTINUE_SEARCH;
    QelMessageLoop again;
    EXPECT_THROW(again.Run(), std::runtime_error);
    QelMessageLoop::SetExceptionFilter(previous);
}

TEST_F(MessageLoop, AQuitEndsItWithSuccess) {
    // Queued before Run, so the loop's first message ends it.
    plat::PostQuitMessage(0);
    QelMessageLoop loop;
    // A quit ends Run with 0.
    EXPECT_EQ(loop.Run(), 0);
    // Run raised the thread's priority to 15 and turned its priority boost off.
    EXPECT_EQ(plat::AdvisedCurrentThreadPriority(), 15);
    EXPECT_TRUE(plat::IsCurrentThreadPriorityBoostDisabled());
    // Both settings go back to 0 and boost enabled, so later tests on this thread start from the
    // defaults.
    plat::AdviseCurrentThreadPriority(0);
    plat::SetCurrentThreadPriorityBoost(false);
}

}  // namespace
