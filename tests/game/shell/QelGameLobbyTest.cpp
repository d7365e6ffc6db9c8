// The lobby on the headless window: its start delay and screens with the calls on their
// movies (the tests' recording movies, put into the world's slots where the loader would
// put the lobby's), the login command and a login without a server, the server list with
// its names, loads, duplicates and queue texts, the character records and the character
// screen, the game start with and without the volume fader, the deletion countdown, the
// password requests without a key, the server result texts, and hostile packets and
// commands.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/network/LoginTestSupport.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelGameLobby.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/shell/ShellTestSupport.h"
#include "gbdtool/GbdWriter.h"
#include "netreplay/ReplayStream.h"
#include "platform/input/VirtualKeys.h"
#include "support/ChildProcess.h"
#include "support/Poll.h"
#include "testserver/TestServerRun.h"

namespace {

using namespace shelltest;
using logintest::Bytes;
using logintest::Cat;
using logintest::U32;

// A lobby whose movies are the tests' recording movies, one per name; every movie writes
// "Name.Call(args)" into one list.
class TestLobby : public QelGameLobby {
public:
    // Points at the running fixture's list and is null outside a test; while it is null, LoadMovie
    // returns no movie and every movie reply returns without copying anything.
    static inline std::vector<std::string>* calls = nullptr;
    // Names for which LoadMovie returns null, as if the movie file were absent;
    // AMissingScreenMovieIsLoggedAndTheStepStays fills it before the lobby is entered, and Reset
    // empties it.
    static inline std::set<std::string> missing;
    // Each movie's own list and how much of it went into `calls`; the movies may outlive
    // the lobby (the world deletes them), so the lists live as long as the process.
    static inline std::map<std::string, std::vector<std::string>> perMovie;
    // For each movie name, the index of the first entry in its own list not yet copied into
    // `calls`; it starts at zero again whenever Reset empties the lists.
    static inline std::map<std::string, size_t> seen;
    // Lists are emptied but their map entries are kept, so a list handed to a movie that is still
    // alive stays at the same address and only its contents restart; `seen` is cleared with them,
    // so the next copy begins at index 0.
    static void Reset(std::vector<std::string>* into) {
        calls = into;
        missing.clear();
        for (auto& [name, list] : perMovie) list.clear();
        seen.clear();
    }

protected:
    // The bool argument is ignored. Each call makes a new recording movie in the world's slot for
    // that name, writing into the list kept for the name, so a second load of the same name
    // appends to the same list.
    QelFlashMovie* LoadMovie(const char* name, bool) override {
        if (!calls || missing.count(name)) return nullptr;
        QelGame* game = QelGame::Instance();
        auto* movie = PutMovie(game->GetWorld(), &perMovie[name]);
        // The lobby becomes the movie's command handler, so commands that the tests put into a
        // movie come back to this lobby's OnActionScriptCallback.
        movie->SetCommandHandler(this);
        // Calls that do not invoke (the layer and the settings) are collected at the next one.
        movie->reply = [name = std::string(name)](const char*) {
            if (!calls) return;
            std::vector<std::string>& own = perMovie[name];
            // Each reply copies every entry added since the last copy, prefixed with the movie's
            // name: if the Login list holds three entries and seen["Login"] is 1, "Login." plus
            // entries 1 and 2 are appended and seen["Login"] becomes 3.
            for (; seen[name] < own.size(); ++seen[name]) calls->push_back(name + "." + own[seen[name]]);
        };
        return movie;
    }
};

// Recording window manager whose Init does nothing; the fixture puts it into g_spGuiWindowMgr, so
// message boxes are listed in `shown` and `Press` answers the open one.
class NoInitWindows : public logintest::RecordingWindowMgr {
public:
    void Init() override {}
};

// Writes a fixed field of `units` UTF-16 code units, low byte first, padded with zeros. Text
// longer than the field is cut off, and text that fills it exactly gets no terminating zero. For
// example, u"Aster" with 80 units gives 160 bytes: 'A' then 0, and so on for ten bytes, then
// zeros.
Bytes Utf16(const std::u16string& text, size_t units) {
    Bytes out(units * 2, 0);
    for (size_t i = 0; i < text.size() && i < units; ++i) {
        out[2 * i] = uint8_t(text[i]);
        out[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return out;
}

// A server record (12/3).
Bytes ServerRecord(uint32_t id, const std::u16string& name, int32_t display, uint8_t number) {
    // Body layout: a 4-byte id, the 160-byte name, a 4-byte display value, then the two bytes 0
    // and `number`. ServerNamesLoadsAndDuplicates expects a server with number 2 to get " (2)"
    // after its name, and servers with number 0 to get nothing added.
    Bytes body = Cat({U32(id), Utf16(name, 80), U32(uint32_t(display)), {0, number}});
    // Category 12, sub id 3. The hostile test reads these two numbers back from bytes 2 and 3 of
    // the finished packet.
    return netreplay::MakePacket(12, 3, body);
}
// Reports one server's load and a state byte as packet 12/4. In the tests, state 1 lets an open
// server be drawn and state 0 keeps it off the list.
Bytes ServerActive(uint32_t id, uint32_t load, uint8_t state) {
    return netreplay::MakePacket(12, 4, Cat({U32(id), U32(load), {state}}));
}

// A character-list record (51/13) of 304 bytes.
struct Record {
    uint32_t id = 1;
    uint32_t classId = 0;
    std::u16string name = u"Hero";
    uint8_t level = 30;
    uint8_t slot = 0;
    int32_t customize1 = 5;
    uint8_t password = 0;
    uint64_t lastPlay = 0;
    // CharacterRecordsAndTheCharacterScreen expects 0xFFFF to mean no deletion pending and 90 to
    // mean one.
    uint16_t wait = 0xFFFF;
    // When false, the name field is padded with 'x' instead of zeros, so the 40 units hold no
    // terminator; the lobby must then stop at the field's end.
    bool terminated = true;
};
// Builds the 304-byte image with little-endian fields, then drops the first four bytes before
// packing. Each offset below is therefore four past its place in the 300-byte body; for example,
// the id written at 4 becomes body byte 0.
Bytes CharacterRecord(const Record& r) {
    Bytes b(304, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put32(4, r.id);
    put32(12, r.classId);
    // The name takes 40 UTF-16 units at bytes 16 to 95; a longer name is cut to 40 units.
    for (size_t i = 0; i < 40; ++i) {
        const char16_t c = i < r.name.size() ? r.name[i] : (r.terminated ? u'\0' : u'x');
        b[16 + 2 * i] = uint8_t(c);
        b[17 + 2 * i] = uint8_t(c >> 8);
    }
    put32(188, uint32_t(r.customize1));
    b[212] = r.level;
    b[213] = r.slot;
    b[251] = r.password;
    // The 64-bit last play time is split into two 32-bit halves, the low half first at 252 and the
    // high half at 256.
    put32(252, uint32_t(r.lastPlay));
    put32(256, uint32_t(r.lastPlay >> 32));
    b[270] = uint8_t(r.wait);
    b[271] = uint8_t(r.wait >> 8);
    // Only the part from byte 4 on goes into the packet.
    Bytes body(b.begin() + 4, b.end());
    return netreplay::MakePacket(51, 13, body);
}

// Builds a packet view over the vector's data and size; the tests pass temporaries, which live
// until the end of the full call expression.
QelPacketView View(const Bytes& bytes) { return QelPacketView(bytes.data(), bytes.size()); }

// Fixture that starts the headless game, makes both lobby flows create TestLobby and puts the
// recording window manager in place, then puts every global back in TearDown.
class Lobby : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Texts the base data lacks show their ids.
        GetProgramSwitches().developerMode = true;
        Start();
        // Reset comes after Start, so movies made from here on record into this test's `calls`.
        TestLobby::Reset(&calls);
        // Both the lobby flow and the lobby-back flow are replaced, so either way into the lobby
        // yields a TestLobby; the entries they had are kept in saved_ and restored in TearDown.
        saved_[0] = QelGame::SetFlowEntry(QelGame::kFlowLobby, {[]() -> QelGameFlow* { return new TestLobby; },
                                                               QelGameLobby::MessageHook});
        saved_[1] = QelGame::SetFlowEntry(QelGame::kFlowLobbyBack, {[]() -> QelGameFlow* { return new TestLobby; },
                                                                   QelGameLobby::MessageHook});
        // The global window manager is saved so it can be restored after the test swaps in the
        // recording one.
        previousWindows_ = g_spGuiWindowMgr;
        g_spGuiWindowMgr = &windows;
    }
    // The lobby is left first, while the recording window manager and the call lists are still in
    // place. Then the globals are restored and the game is deleted, which deletes the movies with
    // the world. Only after that are the flow entries restored and the lists detached.
    void TearDown() override {
        // `game` can be null if the game was already deleted, so the flow change is skipped then.
        if (game) game->SetNextGameFlow(QelGame::kFlowNone);
        g_spGuiWindowMgr = previousWindows_;
        DeleteGame();
        QelGame::SetFlowEntry(QelGame::kFlowLobby, saved_[0]);
        QelGame::SetFlowEntry(QelGame::kFlowLobbyBack, saved_[1]);
        // After this call, replies from any movie still alive return at once because `calls` is
        // null.
        TestLobby::Reset(nullptr);
        ShellFixture::TearDown();
    }
    // The lobby entered from the intro, on its login screen.
    QelGameLobby* EnterLogin() {
        // Mirrors TheLoginScreenComesAtLeastTenMillisecondsAfterEnter: one tick creates the lobby
        // in its start step, and a second tick at least 10 ms later moves it to the login step.
        game->SetNextGameFlow(QelGame::kFlowLobby);
        QelGameLobby* lobby = QelGameLobby::Instance();
        EXPECT_NE(lobby, nullptr);
        game->RunLogic();
        clock.Advance(10);
        game->RunLogic();
        EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepLogin);
        return lobby;
    }
    // Keeps the recorded calls that begin with `prefix`; rfind at position 0 matches only at the
    // start, so "ServerList.SetServer" does not match "ServerList.SetLastConnectServer".
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // Exact match on one whole recorded call, arguments included.
    bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    // The list TestLobby writes into, in the order the movies' replies arrived.
    std::vector<std::string> calls;
    NoInitWindows windows;

private:
    // The flow entries that SetUp replaced, restored in TearDown.
    QelGame::FlowEntry saved_[2];
    QelGuiWindowMgr* previousWindows_ = nullptr;
};

// The lobby already exists after SetNextGameFlow, but it stays in its start step until 10 ms have
// passed: 9 ms keeps it there and the tenth millisecond brings the login screen.
TEST_F(Lobby, TheLoginScreenComesAtLeastTenMillisecondsAfterEnter) {
    game->SetNextGameFlow(QelGame::kFlowLobby);
    QelGameLobby* lobby = QelGameLobby::Instance();
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(game->GetLobby(), lobby);
    EXPECT_TRUE(InOrder(Log(), {"**************[QelGame::SetNextGameFlow] new QEL_LOBBY**************"}));
    game->RunLogic();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepStart);
    // At 9 ms the delay is not yet over, so the step must still be the start step.
    clock.Advance(9);
    game->RunLogic();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepStart);
    clock.Advance(1);
    game->RunLogic();
    ASSERT_EQ(lobby->GetStep(), QelGameLobby::kStepLogin);
    EXPECT_NE(lobby->GetLoginMovie(), nullptr);
    // Both the login movie and the background movie get their set-up calls, in this order, when
    // the login screen opens.
    EXPECT_TRUE(InOrder(calls, {"Login.ShowLoingInputMovie(1)", "Login.IsPCLoginVisible(0)",
                                "Login.LorvaneLogoType(1)", "Login.CopyrightType(1)", "Login.LorvaneLogoType(2)",
                                "Login.SetSaveIDCheck(0)", "Login.SetNewMemberBtnVisible(1)",
                                "LobbyBack.LobbyBackUIBGVisible(0)", "LobbyBack.LobbyBackVisible(1)"}));
    // The lobby also sets the cursor kind to 1 on entry.
    EXPECT_EQ(game->GetCursorKind(), 1);
}

// With the login and notice movies missing, the lobby still reaches the login step. It logs one
// message from Initialize and one from InitSelectChar, and it leaves its login movie null.
TEST_F(Lobby, AMissingScreenMovieIsLoggedAndTheStepStays) {
    TestLobby::missing = {"Login", "noticeDlg"};
    QelGameLobby* lobby = EnterLogin();
    EXPECT_EQ(lobby->GetLoginMovie(), nullptr);
    EXPECT_FALSE(Containing(Log(), "[QelGameLobby::InitSelectChar]Flash file not found.").empty());
    EXPECT_FALSE(Containing(Log(), "[QelGameLobby::Initialize] Flash file not found.").empty());
    // Without the notice movie the notice is skipped; the login goes on.
    lobby->ShowNotice(u"x");
    // Even without the notice movie, a two-field login is accepted.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", "a&b"));
}

// Each argument is split on '&'. Arguments with one field or four fields are refused, while two or
// three fields are accepted. The third field saves the account only when it is exactly "true", so
// "True" leaves rememberAccount at 0.
TEST_F(Lobby, TheLoginCommandTakesTwoOrThreeFieldsAndFailsWithoutAServer) {
    QelGameLobby* lobby = EnterLogin();
    // No login server listens at the properties' port on loopback.
    properties->serverAddress = u"127.0.0.1";
    // Port 1 on loopback has no listener, so every accepted login fails to connect and ends.
    properties->serverPort = 1;
    struct Case {
        const char* argument;
        bool accepted;
        uint8_t save;
    };
    const Case cases[] = {{"one", false, 0}, {"a&b&c&d", false, 0}, {"user&pw", true, 0},
                          {"user&pw&True", true, 0}, {"user&pw&true", true, 1}};
    // Every case, whether refused or accepted, shows exactly one message box.
    for (const Case& c : cases) {
        windows.shown.clear();
        calls.clear();
        // Reset for each case so the saved value checked below comes only from this case's
        // argument.
        options->rememberAccount = 0;
        lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", c.argument);
        ASSERT_EQ(windows.shown.size(), 1u) << c.argument;
        if (!c.accepted) continue;
        EXPECT_EQ(lobby->GetAccountName(), u"user");
        EXPECT_EQ(lobby->GetPassword(), u"pw");
        EXPECT_EQ(lobby->GetLoginMode(), QelLobbyAccess::kLoginModeAccount);
        EXPECT_EQ(options->rememberAccount, c.save) << c.argument;
        // The failed connection ends the attempt. The in-progress notice opens and closes, and the
        // login button is enabled again.
        EXPECT_FALSE(lobby->IsLoginInProgress());
        EXPECT_TRUE(InOrder(calls, {"noticeDlg.SetNoticeText(IDS_LOBBY_LOGIN_INPROGRESS)", "noticeDlg.NoticeDlgOpen()",
                                    "noticeDlg.NoticeDlgClose()", "Login.SetLoginEnable(1)"}))
            << c.argument;
    }
    // The account's user data lies in "SaveData" under the base folder.
    EXPECT_TRUE(std::filesystem::is_directory(Dir().Native("SaveData")));
    // The command, as spelled here, is accepted and moves the login mode away from the account
    // mode.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Lo0gin_PCAuthbutton", ""));
    EXPECT_NE(lobby->GetLoginMode(), QelLobbyAccess::kLoginModeAccount);
}

// 'V' and 'A' are claimed even without Ctrl, but no clipboard call reaches the movie. With Ctrl
// held, 'B' is not claimed, while 'A' and 'X' become SelectAll and CutSelection.
TEST_F(Lobby, TheClipboardKeysAreTheFourLetters) {
    QelGameLobby* lobby = EnterLogin();
    EXPECT_TRUE(lobby->OnLoginClipboardKey('V'));
    EXPECT_TRUE(lobby->OnLoginClipboardKey('A'));
    EXPECT_FALSE(Called("Login.myClipboardHandler.SelectAll()")) << "without Ctrl";
    // Pump lets the headless window process the key event before the lobby asks for the Ctrl
    // state.
    plat::headless::KeyDown(plat::VK_CONTROL);
    Pump();
    EXPECT_FALSE(lobby->OnLoginClipboardKey('B'));
    EXPECT_TRUE(lobby->OnLoginClipboardKey('A'));
    EXPECT_TRUE(lobby->OnLoginClipboardKey('X'));
    plat::headless::KeyUp(plat::VK_CONTROL);
    EXPECT_TRUE(InOrder(calls, {"Login.myClipboardHandler.SelectAll()", "Login.myClipboardHandler.CutSelection()"}));
}

// Names are parsed from a leading bracket tag. "<EU>Aster" gives "Aster" with tag 2, "<XX>Brine"
// gives "Brine" with tag 0, and "<GE>" gives an empty name with tag 1. "<EU" has no closing
// bracket and keeps its whole text.
TEST_F(Lobby, ServerNamesLoadsAndDuplicates) {
    QelGameLobby* lobby = EnterLogin();
    lobby->ReceiveAddServerList(View(ServerRecord(4, u"<EU>Aster", 1, 0)));
    lobby->ReceiveAddServerList(View(ServerRecord(2, u"<XX>Brine", 2, 0)));
    lobby->ReceiveAddServerList(View(ServerRecord(3, u"<GE>", 3, 0)));
    lobby->ReceiveAddServerList(View(ServerRecord(5, u"<EU", 4, 2)));
    // A second record with id 4 is logged and dropped, so server 4 keeps the name "Aster" and the
    // count stays at 4.
    lobby->ReceiveAddServerList(View(ServerRecord(4, u"Again", 9, 0)));
    EXPECT_FALSE(Containing(Log(), "[QelGameLobby::ReceiveAddServerList] The server has the same ID.").empty());
    const auto& servers = lobby->GetServers();
    ASSERT_EQ(servers.size(), 4u);
    EXPECT_EQ(servers.at(4).name, u"Aster");
    EXPECT_EQ(servers.at(4).languageTag, 2);
    EXPECT_EQ(servers.at(2).name, u"Brine");
    EXPECT_EQ(servers.at(2).languageTag, 0);
    EXPECT_EQ(servers.at(3).name, u"");
    EXPECT_EQ(servers.at(3).languageTag, 1);
    EXPECT_EQ(servers.at(5).name, u"<EU (2)");

    // A load report for an id not on the list is logged and changes nothing.
    lobby->ReceiveServerActiveList(View(ServerActive(99, 0, 1)));
    EXPECT_FALSE(Containing(Log(), "QelGameLobby::ReceiveServerActiveList Not find the server id->99").empty());

    // The level boundaries lie between 25 and 26 and between 80 and 81.
    for (auto [load, level] : {std::pair{25u, 1}, {26u, 2}, {80u, 2}, {81u, 3}})
        EXPECT_EQ(QelGameLobby::LoadLevel(load), level) << load;

    // The list ends: German orders by region, then the server screen shows the open ones.
    options->language = 5;
    // Opening the screen at the end of the list changes the EU server's display value from 1 to 5
    // and leaves the GE server at 3.
    lobby->GotoSelectServer();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepServer);
    EXPECT_EQ(servers.at(4).displayValue, 1 + 4);
    EXPECT_EQ(servers.at(3).displayValue, 3) << "the German server keeps its place";
    calls.clear();
    // After the screen is open, each load report draws its server if it is open.
    // "SetServer(5,2,Aster,1,1,4)" carries display value 5, tag 2, the name, load level 1 for load
    // 10, and id 4 last. The closed server 2 is not drawn.
    lobby->ReceiveServerActiveList(View(ServerActive(4, 10, 1)));
    lobby->ReceiveServerActiveList(View(ServerActive(2, 90, 0)));
    EXPECT_EQ(Calls("ServerList.SetServer"), std::vector<std::string>{"ServerList.SetServer(5,2,Aster,1,1,4)"});
}

// Whether the last-server report comes before or after GotoSelectServer, the list is drawn exactly
// once: the server, then the mark for server 7, then DrawServer(0).
TEST_F(Lobby, TheLastServerIsDrawnWhetherItsReportComesBeforeOrAfterTheListsEnd) {
    QelGameLobby* lobby = EnterLogin();
    // With automatic login off, GotoSelectServer opens the screen and leaves the choice to the
    // test.
    GetProgramSwitches().autoLogin = false;
    userData->lastServer = 7;
    const std::vector<std::string> drawn = {"ServerList.SetServer(1,0,Aster,1,1,7)",
                                            "ServerList.SetLastConnectServer(7)", "ServerList.DrawServer(0)"};
    for (const bool reportFirst : {true, false}) {
        SCOPED_TRACE(reportFirst ? "the report before the list's end" : "the report after the list's end");
        // In the second round, the lobby is put back on the login step so GotoSelectServer opens
        // the server screen again.
        if (lobby->GetStep() != QelGameLobby::kStepLogin) lobby->SetStep(QelGameLobby::kStepLogin);
        calls.clear();
        lobby->ReceiveAddServerList(View(ServerRecord(7, u"Aster", 1, 0)));
        lobby->ReceiveServerActiveList(View(ServerActive(7, 10, 1)));
        if (reportFirst) lobby->ReceiveLastConnectServer();
        lobby->GotoSelectServer();
        if (!reportFirst) lobby->ReceiveLastConnectServer();
        // Only the three drawing calls are compared, so calls that differ between the two orders
        // do not matter.
        std::vector<std::string> seen;
        for (const std::string& call : calls)
            if (call.rfind("ServerList.SetServer", 0) == 0 || call.rfind("ServerList.SetLastConnectServer", 0) == 0 ||
                call.rfind("ServerList.DrawServer", 0) == 0)
                seen.push_back(call);
        EXPECT_EQ(seen, drawn);
    }
    // A new login forgets the report: the next list is drawn by its own.
    lobby->SetStep(QelGameLobby::kStepLogin);
    calls.clear();
    lobby->ReceiveAddServerList(View(ServerRecord(7, u"Aster", 1, 0)));
    lobby->GotoSelectServer();
    // Without a report since the new login, the list is set but never drawn.
    EXPECT_TRUE(Calls("ServerList.DrawServer").empty());
}

// Since the texts are bare ids, these cases check only which units appear for each number of
// seconds. For example, 89 seconds shows a seconds part and 90 does not, and 3629 seconds shows a
// seconds part while 3630 does not.
TEST_F(Lobby, QueueTextsRoundToHalfMinutes) {
    EnterLogin();
    // The texts are their ids here: hours, minutes and seconds in that order.
    struct Case {
        uint32_t seconds;
        std::u16string text;
    };
    const Case cases[] = {{0, u"IDS_GUI_SECOND"},
                          {59, u"IDS_GUI_LIST_MINUTE "},
                          {89, u"IDS_GUI_LIST_MINUTE IDS_GUI_SECOND"},
                          {90, u"IDS_GUI_LIST_MINUTE "},
                          {3600, u"IDS_TIME_HOUR IDS_GUI_SECOND"},
                          {3629, u"IDS_TIME_HOUR IDS_GUI_SECOND"},
                          {3630, u"IDS_TIME_HOUR "}};
    for (const Case& c : cases) EXPECT_EQ(QelGameLobby::QueueTimeText(c.seconds), c.text) << c.seconds;
}

// With no zone connection, the selection is not sent, userData->lastServer stays -1, and the
// connecting notice opens and closes again.
TEST_F(Lobby, AFailedSelectionSendLeavesTheChoiceOpen) {
    QelGameLobby* lobby = EnterLogin();
    lobby->ReceiveAddServerList(View(ServerRecord(7, u"Aster", 1, 0)));
    lobby->ReceiveServerActiveList(View(ServerActive(7, 10, 1)));
    // No connection: nothing leaves, the notice closes, the selection stays open.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectServer_OkButton", "7"));
    EXPECT_FALSE(lobby->IsServerSelectionSent());
    EXPECT_EQ(userData->lastServer, -1);
    EXPECT_TRUE(InOrder(calls, {"noticeDlg.SetNoticeText(IDS_LOBBY_CONNECT_ZONESERVER)", "noticeDlg.NoticeDlgClose()"}));
}

// Four records are added, and the fourth asks for the slot that the first already holds. That
// clash is logged and the record is dropped, leaving three characters.
TEST_F(Lobby, CharacterRecordsAndTheCharacterScreen) {
    QelGameLobby* lobby = EnterLogin();
    Record first;
    first.id = 11;
    first.slot = 0;
    first.lastPlay = 100;
    // customize1 is clamped to 0..10: -4 becomes 0 and 42 becomes 10.
    first.customize1 = -4;
    Record second = first;
    second.id = 12;
    second.slot = 1;
    second.lastPlay = 300;
    second.customize1 = 42;
    second.wait = 90;
    second.password = 1;
    // A 45-unit name with no terminator must be cut to the field's 40 units.
    second.name = std::u16string(45, u'n');
    second.terminated = false;
    Record third = first;
    third.id = 13;
    third.slot = 2;
    third.lastPlay = 200;
    Record occupied = first;
    occupied.id = 14;
    for (const Record& r : {first, second, third, occupied}) lobby->AddCharacter(View(CharacterRecord(r)));
    EXPECT_FALSE(Containing(Log(), "[QelGameLobby::AddCharacter] slot 0 is taken").empty());
    ASSERT_EQ(lobby->GetCharacters().size(), 3u);
    // The slot with the latest play time is remembered: second's 300 is later than third's 200 and
    // first's 100, which gives slot 1.
    EXPECT_EQ(lobby->GetLastCreateSlot(), 1) << "the latest play of the three";
    EXPECT_EQ(lobby->FindCharacter(0)->customize1, 0);
    EXPECT_EQ(lobby->FindCharacter(1)->customize1, 10);
    EXPECT_EQ(lobby->FindCharacter(1)->name.size(), 40u) << "bounded by its field";
    EXPECT_TRUE(lobby->FindCharacter(1)->deleteWaiting);
    EXPECT_FALSE(lobby->FindCharacter(0)->deleteWaiting);
    // -1 asks for the selected character, and nothing is selected before the character screen
    // opens.
    EXPECT_EQ(lobby->FindCharacter(-1), nullptr) << "no selection yet";

    // A short record is dropped.
    Bytes shortRecord = CharacterRecord(first);
    // 200 bytes is shorter than the 300-byte body with its header, so the record is dropped
    // without changing the list.
    shortRecord.resize(200);
    lobby->AddCharacter(View(shortRecord));
    EXPECT_EQ(lobby->GetCharacters().size(), 3u);

    // The demo game data has no player-class rows for class 0: no row for any of them.
    calls.clear();
    lobby->GotoSelectChar();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepCharacter);
    // One "prototype does not exist" line is logged per character, three in all, and no
    // SetCharacter call reaches the movie.
    EXPECT_EQ(Containing(Log(), "Character prototype does not exist").size(), 3u);
    EXPECT_TRUE(Calls("CharacterSelect.SetCharacter").empty());
    // The screen still draws the list, preselects slot 1 (the latest play) and shows the lock
    // button, because that character has a password.
    EXPECT_TRUE(InOrder(calls, {"CharacterSelect.DrawCharList()", "CharacterSelect.SelectedCharacter(1)",
                                "CharacterSelect.SetCharPwdLockBtn(1)"}));
    EXPECT_EQ(lobby->GetSelectedSlot(), 1);
}

// FormatDeleteTime shows minutes as hh:mm above five minutes, so 61 gives "01:01". At five minutes
// or less, including 0 and negative values, it gives the under-five text.
TEST_F(Lobby, TheDeletionCountdownAndItsTexts) {
    QelGameLobby* lobby = EnterLogin();
    Record r;
    r.id = 21;
    lobby->AddCharacter(View(CharacterRecord(r)));
    lobby->GotoSelectChar();
    const std::u16string underFive = u"IDS_CHAR_DEL_TIME_UNDER_FIVE";
    for (auto [minutes, text] : {std::pair<int32_t, std::u16string>{6, u"00:06"}, {5, underFive}, {61, u"01:01"},
                                 {600, u"10:00"}, {0, underFive}, {-1, underFive}})
        EXPECT_EQ(QelGameLobby::FormatDeleteTime(minutes), text) << minutes;
    calls.clear();
    // Seven minutes is above five, so the row starts as "00:07". The arguments of SetDeleteChar
    // are row 0, the waiting flag 1, and the text.
    lobby->StartDeleteWait(21, 7);
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar"), std::vector<std::string>{"CharacterSelect.SetDeleteChar(0,1,IDS_DELETE_STANDBY 00:07)"});
    // After exactly 60000 ms the countdown does not advance; one more millisecond brings it to
    // 00:06. The minute therefore passes only when more than 60000 ms have gone by.
    clock.Advance(60000);
    game->RunLogic();
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar").size(), 1u) << "a full minute has not passed yet";
    clock.Advance(1);
    game->RunLogic();
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar").back(), "CharacterSelect.SetDeleteChar(0,1,IDS_DELETE_STANDBY 00:06)");
    // The cancel reply updates the row it names.
    lobby->ReceiveDeleteCancel(21, false);
    // The cancel clears the waiting flag and sets the row's text to "--".
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar").back(), "CharacterSelect.SetDeleteChar(0,0,--)");
    EXPECT_FALSE(lobby->FindCharacter(0)->deleteWaiting);
    // The delete reply removes row 0 from the movie and the character from the list.
    lobby->ReceiveDeleteCharacter(21);
    EXPECT_TRUE(Called("CharacterSelect.DeleteCharInfo(0)"));
    EXPECT_TRUE(lobby->GetCharacters().empty());
}

// The lobby holds no password key here, so none of the password commands goes out. Each shows its
// failure text instead.
TEST_F(Lobby, PasswordRequestsWithoutAKeyAreNotSent) {
    QelGameLobby* lobby = EnterLogin();
    Record r;
    r.password = 1;
    lobby->AddCharacter(View(CharacterRecord(r)));
    lobby->GotoSelectChar();
    ASSERT_NE(lobby->FindCharacter(-1), nullptr);
    EXPECT_FALSE(lobby->HasPasswordKey());
    windows.shown.clear();
    // Passwords are split on '@'. "abc@abc" is a matching pair for setting a password, and
    // "old@new@new" gives the old password and the new one twice.
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_SetCharPassword", "abc@abc");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_ChangeCharPassword", "old@new@new");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharPassword_Clear", "abc");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_CharDelCancel", "abc");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_SetCharPassword", "abc@abd");
    // Five boxes but only four "not sent" lines: the unequal pair "abc@abd" is refused as
    // different before the key is checked, so it logs nothing.
    EXPECT_EQ(windows.shown, (std::vector<std::string>{"IDS_LOBBY_CHAR_SET_PASSWORD_FAILED",
                                                        "IDS_LOBBY_CHAR_CHANGE_PASSWORD_FAILED",
                                                        "IDS_LOBBY_CHAR_DELETE_PASSWORD_FAILED", "IDS_LOBBY_ERR_UNKNOWN",
                                                        "IDS_LOBBY_CHAR_PASSWORD_DIFFERENT"}));
    EXPECT_EQ(Containing(Log(), "no key for the character password: not sent").size(), 4u);
    // Each message gives selection back when it closes.
    windows.Press(0);
    // Pressing the first button on the open box gives the selection back.
    EXPECT_TRUE(lobby->IsSelectionEnabled());
}

// The same game start is run with the volume fader stopped and with it running. The character
// information request must follow in both cases.
TEST_F(Lobby, TheGameStartReachesStepSixWithAndWithoutTheFader) {
    for (bool withFader : {false, true}) {
        QelGameLobby* lobby = EnterLogin();
        if (!withFader) {
            // Find may return null; in that case there is simply no fader to stop.
            if (QelDirectObject* fader = game->GetDirectMgr()->Find(QelVolumeFader::kName)) fader->Stop();
        }
        Record r;
        lobby->AddCharacter(View(CharacterRecord(r)));
        lobby->GotoSelectChar();
        lobby->OnGameStartAccepted(r.id);
        EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepGameStart);
        // Accepting the start closes the select screen's movie and moves the lobby to the
        // game-start step.
        EXPECT_EQ(lobby->GetCharacterMovie(), nullptr) << "the select screen closed";
        // The character information is asked for once the fade (if any) has ended.
        for (int i = 0; i < 100 && !lobby->IsStartRequested(); ++i) {
            clock.Advance(10);
            game->Frame();
        }
        EXPECT_TRUE(lobby->IsStartRequested()) << withFader;
        EXPECT_FALSE(Containing(Log(), "[Clt Net] Request PC Info").empty());
        // The lobby is left so the next round enters a new one.
        game->SetNextGameFlow(QelGame::kFlowNone);
    }
}

// The first character's later play time (300 against 100) makes it the preselected character.
TEST_F(Lobby, TheSelectedCharacterStandsInTheSceneAndFollowsTheSelection) {
    QelGameLobby* lobby = EnterLogin();
    Record first;
    first.id = 21;
    first.lastPlay = 300;
    first.customize1 = 42;
    Record second = first;
    second.id = 22;
    second.slot = 1;
    second.name = u"Mage";
    second.lastPlay = 100;
    for (const Record& r : {first, second}) lobby->AddCharacter(View(CharacterRecord(r)));
    lobby->GotoSelectChar();
    QelSceneMgr* scene = game->GetWorld()->GetSceneMgr();
    ASSERT_NE(scene, nullptr);

    // The preselected character (the later play) is copied into the preview and stands at
    // the character screen's place.
    const QelMyCharacter* preview = lobby->GetPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(lobby->IsPreviewCopied());
    // The preview is a copy set up as a lobby character; its customize1 of 42 gives height index
    // 10 after clamping.
    EXPECT_EQ(preview->GetPlayerMode(), QelGameLobby::kLobbyCharacterKind);
    EXPECT_EQ(preview->m_NetKey, 21u);
    EXPECT_EQ(preview->m_strName, u"Hero");
    EXPECT_EQ(preview->m_nListSlot, 0);
    EXPECT_EQ(preview->m_nLevel, 30);
    EXPECT_EQ(preview->m_bLobbyCharacter, 1);
    EXPECT_EQ(preview->m_pCustomize->GetHeightIndex(), 10) << "clamped";
    // The scene node's name is the character's name, '_' and its id, so "Hero_21".
    QelNode* node = scene->GetRoot()->FindChildNode(u"Hero_21");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, static_cast<QelNode*>(preview->GetCharNode()));
    EXPECT_FLOAT_EQ(node->GetPosition().x, 866.1f);
    EXPECT_FLOAT_EQ(node->GetPosition().z, 603.2f);
    EXPECT_FLOAT_EQ(lobby->GetCameraBase().x, 850.2f);
    // The world draws its scene while the lobby shows a character, and the character's node
    // carries the lobby's render mode and display flag down to its parts.
    EXPECT_EQ(game->GetWorld()->m_bObject, 1);
    EXPECT_EQ(preview->GetCharNode()->GetRenderMode(), QelGameLobby::kStageRenderMode);
    EXPECT_EQ(preview->GetCharNode()->GetRenderFlag(), 1);

    // Another selection shows that character; the old one leaves the scene. The same
    // selection again is refused.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "1"));
    EXPECT_FALSE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "1"));
    // The preview follows the new selection: Hero_21's node leaves the root and Mage_22's node is
    // added.
    EXPECT_EQ(scene->GetRoot()->FindChildNode(u"Hero_21"), nullptr);
    ASSERT_NE(scene->GetRoot()->FindChildNode(u"Mage_22"), nullptr);
    EXPECT_EQ(lobby->GetPreview()->m_NetKey, 22u);

    // A slot without a character leaves the preview hidden.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "5"));
    EXPECT_EQ(scene->GetRoot()->FindChildNode(u"Mage_22"), nullptr);
    EXPECT_EQ(lobby->GetPreview()->GetCharNode(), nullptr);

    // Leaving deletes the preview with the characters.
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "0");
    ASSERT_NE(scene->GetRoot()->FindChildNode(u"Hero_21"), nullptr);
    game->SetNextGameFlow(QelGame::kFlowNone);
    EXPECT_EQ(scene->GetRoot()->FindChildNode(u"Hero_21"), nullptr);
    EXPECT_EQ(game->GetWorld()->m_bObject, 0) << "the scene is drawn again only when a zone shows it";
}

// Entering the lobby places the first text rectangle at (10, 550) to (1024, 768) and sets the sun
// light's colours and direction.
TEST_F(Lobby, EnterSetsTheStatusTextAndTheLobbysLight) {
    QelRender* render = QelRender::GetInstance();
    ASSERT_NE(render, nullptr);
    EnterLogin();
    const plat::d3d::Rect rect = render->GetFirstTextRect();
    EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int32_t>{10, 550, 1024, 768}));
    // The login screen lights the scene: the sun as the lobby's global light.
    QelLightMgr* lights = QelLightMgr::GetInstance();
    ASSERT_NE(lights, nullptr);
    const QelLight& sun = lights->GetSunLight();
    // The grey level is 128 of 255, about 0.502, used for the red, green and blue parts of the
    // first two colour blocks, while their alpha stays 1.
    const float grey = 128.0f / 255.0f;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(sun.colour[i], 1.0f);
        EXPECT_FLOAT_EQ(sun.baseColour[i], 1.0f);
        EXPECT_FLOAT_EQ(sun.colourBlocks[3][i], 1.0f);
        EXPECT_FLOAT_EQ(sun.colourBlocks[0][i], i < 3 ? grey : 1.0f);
        EXPECT_FLOAT_EQ(sun.colourBlocks[1][i], i < 3 ? grey : 1.0f);
    }
    EXPECT_FLOAT_EQ(sun.colourBlocks[2][1], 225.0f / 255.0f);
    EXPECT_FLOAT_EQ(sun.colourBlocks[2][3], 100.0f / 255.0f);
    // The direction is (0.31, -1, -1) normalised: the length is sqrt(0.0961 + 2) ≈ 1.4478, so x ≈
    // 0.2141 and y ≈ -0.6907. The z part is checked on directionCopy.
    const float length = std::sqrt(0.31f * 0.31f + 2.0f);
    EXPECT_NEAR(sun.direction.x, 0.31f / length, 1e-5f);
    EXPECT_NEAR(sun.direction.y, -1.0f / length, 1e-5f);
    EXPECT_NEAR(sun.directionCopy.z, -1.0f / length, 1e-5f);
}

// Ctrl+P writes one allocator line and one movie heap line to the log. A second P without Ctrl
// adds no report line.
TEST_F(Lobby, CtrlPWritesTheMemoryReport) {
    QelGameLobby* lobby = EnterLogin();
    plat::headless::KeyDown(plat::VK_CONTROL);
    // The key-down must be pumped so MsgProc sees Ctrl held.
    Pump();
    lobby->MsgProc(nullptr, plat::WM_KEYDOWN, 'P', 0);
    plat::headless::KeyUp(plat::VK_CONTROL);
    Pump();
    EXPECT_EQ(Containing(Log(), "[QelGameLobby::MsgProc] traced allocator:").size(), 1u);
    EXPECT_EQ(Containing(Log(), "[QelGameLobby::MsgProc] movie heap:").size(), 1u);
    // Without Ctrl the key is the movie's.
    lobby->MsgProc(nullptr, plat::WM_KEYDOWN, 'P', 0);
    EXPECT_EQ(Containing(Log(), "[QelGameLobby::MsgProc] traced allocator:").size(), 1u);
}

TEST_F(Lobby, TheInterfaceTexturesAreReleasedAtTheGameStartAndAtLeave) {
    QelGameLobby* lobby = EnterLogin();
    QelGuiTxtrMgr* textures = QelGuiTxtrMgr::GetInstance();
    ASSERT_NE(textures, nullptr);
    // The manager takes the new texture and the test never deletes it; the counts show that the
    // lobby's release removes it.
    auto add = [&](const char16_t* name) {
        auto* texture = new QelGuiTxtr;
        texture->SetName(name);
        ASSERT_TRUE(textures->AddRsc(texture));
    };
    // The count before the addition is read so the addition can be checked. After the game start,
    // the count is 0, not `before`: every interface texture is released, not only the one added.
    const size_t before = textures->GetRscCount();
    add(u"lobby_frame.dds");
    ASSERT_EQ(textures->GetRscCount(), before + 1);
    Record r;
    r.id = 41;
    lobby->AddCharacter(View(CharacterRecord(r)));
    lobby->GotoSelectChar();
    lobby->OnGameStartAccepted(r.id);
    EXPECT_EQ(textures->GetRscCount(), 0u);
    // A texture added after the start is released again when the lobby is left.
    add(u"lobby_frame.dds");
    game->SetNextGameFlow(QelGame::kFlowNone);
    EXPECT_EQ(textures->GetRscCount(), 0u);
}

// A start accepted for a known id makes the player character and two copies with player modes 0, 3
// and 4, and hides the lobby's own node for that character.
TEST_F(Lobby, TheGameStartMakesTheGamesThreeCharacters) {
    QelGameLobby* lobby = EnterLogin();
    Record r;
    r.id = 31;
    r.name = u"Hero";
    lobby->AddCharacter(View(CharacterRecord(r)));
    lobby->GotoSelectChar();
    ASSERT_NE(game->GetWorld()->GetSceneMgr()->GetRoot()->FindChildNode(u"Hero_31"), nullptr);
    // An id the table does not hold makes nothing.
    lobby->OnGameStartAccepted(99);
    EXPECT_EQ(game->GetMyCharacter(), nullptr);
    EXPECT_EQ(game->GetCharacterCopy(0), nullptr);

    lobby->OnGameStartAccepted(r.id);
    EXPECT_EQ(game->GetWorld()->GetSceneMgr()->GetRoot()->FindChildNode(u"Hero_31"), nullptr)
        << "the selected character is hidden";
    const QelMyCharacter* me = game->GetMyCharacter();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->GetPlayerMode(), 0u);
    EXPECT_EQ(me->m_NetKey, 31u);
    EXPECT_EQ(me->m_strName, u"Hero");
    const QelMyCharacter* second = game->GetCharacterCopy(0);
    const QelMyCharacter* third = game->GetCharacterCopy(1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second->GetPlayerMode(), 3u);
    EXPECT_EQ(third->GetPlayerMode(), 4u);
    EXPECT_EQ(third->m_NetKey, 31u);
    // Only the two copies exist; index 2 is empty.
    EXPECT_EQ(game->GetCharacterCopy(2), nullptr);

    // A second start makes a new first character and keeps the two copies.
    lobby->OnGameStartAccepted(r.id);
    EXPECT_EQ(game->GetCharacterCopy(0), second);
    EXPECT_EQ(game->GetCharacterCopy(1), third);

    // A logout's clean-up deletes all three.
    game->m_bLogout = 1;
    game->ClearGame();
    EXPECT_EQ(game->GetMyCharacter(), nullptr);
    EXPECT_EQ(game->GetCharacterCopy(0), nullptr);
    EXPECT_EQ(game->GetCharacterCopy(1), nullptr);
}

// The login comes first so the lobby has a login in progress. Each code then shows one text,
// enables the login again and clears any server selection. Different codes can share a text, for
// example 0x102 and 0x310003.
TEST_F(Lobby, ServerErrorsShowTheirTexts) {
    QelGameLobby* lobby = EnterLogin();
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", "acct&pw");
    struct Case {
        uint32_t code;
        std::string text;
    };
    // An unknown code shows the unknown-error text with the code in lowercase hex and no prefix,
    // as in "3100ff".
    const Case cases[] = {{0x102, "IDS_LOBBY_ERR_USING_ACCOUNT"},
                          {0x310003, "IDS_LOBBY_ERR_USING_ACCOUNT"},
                          {0x10204, "IDS_LOBBY_ERR_NOT_OPEN_SERVER"},
                          {0x9902, "IDS_LOBBY_ERR_NOT_OPEN_SERVER"},
                          {0x310046, "IDS_USER_NOT_DELETE_PET_REGISTERED"},
                          {0x3100ff, "IDS_LOBBY_ERR_UNKNOWN, ErrorCode 3100ff"},
                          {0x108, "IDS_ACCOUNT_NOT_CLOSEBETA_MEMBER"}};
    for (const Case& c : cases) {
        windows.shown.clear();
        calls.clear();
        lobby->ShowServerError(c.code);
        ASSERT_EQ(windows.shown.size(), 1u);
        EXPECT_EQ(windows.shown[0], c.text) << std::hex << c.code;
        EXPECT_TRUE(InOrder(calls, {"Login.SetLoginEnable(1)", "Login.SetSelectServer(0)"}));
        EXPECT_FALSE(lobby->IsServerSelectionSent());
    }
}

// The first box is declined with button 1 and the game goes on. The second is accepted with button
// 0 and the game is cleared. The log shows each question with the step value, then each answer.
TEST_F(Lobby, TheCloseButtonAsksAndOkEndsTheGame) {
    QelGameLobby* lobby = EnterLogin();
    windows.shown.clear();
    game->ConfirmLobbyQuit();
    ASSERT_EQ(windows.shown.size(), 1u);
    windows.Press(1);
    EXPECT_FALSE(game->m_bGameCleared);
    lobby->ConfirmQuit();
    windows.Press(0);
    EXPECT_TRUE(game->m_bGameCleared);
    EXPECT_TRUE(InOrder(Log(), {"[QelGameLobby::ConfirmQuit] step 0", "[QelGameLobby::OnQuitConfirm] 1",
                                "[QelGameLobby::ConfirmQuit] step 0", "[QelGameLobby::OnQuitConfirm] 0"}));
}

TEST_F(Lobby, ACloseWithoutAnyDialogQuitsAtOnce) {
    EnterLogin();
    // With no window manager at all, the confirmation cannot be shown, so the game quits at once
    // and says so in the log.
    g_spGuiWindowMgr = nullptr;
    game->ConfirmLobbyQuit();
    EXPECT_TRUE(game->m_bGameCleared);
    EXPECT_FALSE(Containing(Log(), "the quit confirmation cannot be shown; quitting").empty());
    // The recording manager is put back before TearDown leaves the lobby.
    g_spGuiWindowMgr = &windows;
}

// Valid packets are fed whole, cut short and with bits flipped, and the lobby's commands are fed
// with hostile arguments. This is done in the login, server and character steps; the test checks
// only that nothing crashes and that an empty command is refused.
TEST_F(Lobby, HostilePacketsAndCommandsInEveryStep) {
    QelGameLobby* lobby = EnterLogin();
    // The fixed seed makes the random bytes and flips the same on every run.
    std::mt19937 random(91);
    auto bytes = [&](size_t n) {
        Bytes b(n);
        for (uint8_t& x : b) x = uint8_t(random());
        return b;
    };
    Record r;
    const Bytes valid[] = {ServerRecord(1, u"<EU>Aster", 1, 3), ServerActive(1, 10, 1), CharacterRecord(r),
                           netreplay::MakePacket(51, 36, bytes(60)), netreplay::MakePacket(144, 16, bytes(4)),
                           netreplay::MakePacket(51, 45, bytes(4))};
    // Each packet goes to the operation of its own numbers, however short it is cut.
    auto feed = [&](const Bytes& packet, const Bytes& whole) {
        const QelPacketView view = View(packet);
        switch (whole[2] * 256 + whole[3]) {
        case 12 * 256 + 3: lobby->ReceiveAddServerList(view); break;
        case 12 * 256 + 4: lobby->ReceiveServerActiveList(view); break;
        case 12 * 256 + 12: lobby->ReceiveConnectWait(view); break;
        case 51 * 256 + 13: lobby->AddCharacter(view); break;
        case 51 * 256 + 36: lobby->ReceivePenalty(view); break;
        case 144 * 256 + 16: lobby->OnCharPetUnregistered(view); break;
        default: lobby->ReceiveChangePasswordResult(view); break;
        }
    };
    const char* commands[] = {"msg_Lobby_SelectServer_OkButton", "msg_GameStart_ButtonDown", "msg_Lobby_CharacterDelete",
                              "msg_Lobby_CharacterCreateButtonDown", "msg_Lobby_SelectCharacter_SelectButton",
                              "msg_Lobby_CharacterCreate_ChangeCharPassword", "msg_Lobby_SelectAlliance",
                              "msg_Lobby_NotCreateAlliance", "SettingPage@OnOk", "SettingPage", "RemoveSaveID",
                              "msg_Lobby_CharacterUnregPet", "MouseRollOver_3dotAddedText",
                              "MouseRollOver_3dotAddedText@x", "", "@@@@", "msg_Lobby_SelectClassCancel"};
    const std::string hostile[] = {"", std::string(5000, '@'), "&&&&&&", "-2147483648", "99999999999", "100", "\xff\xfe"};
    for (int round = 0; round < 3; ++round) {
        for (const Bytes& packet : valid) {
            // Cuts grow by 7 bytes from 0, so a 30-byte packet is fed at 0, 7, 14, 21 and 28
            // bytes; the full length is reached only when it is a multiple of 7.
            for (size_t cut = 0; cut <= packet.size(); cut += 7)
                feed(Bytes(packet.begin(), packet.begin() + cut), packet);
            Bytes flipped = packet;
            // Eight random bits are flipped at positions from 4 to the end, which leaves bytes 0
            // to 3, including the two numbers, unchanged. Each packet here is longer than 4 bytes,
            // so the modulus is never zero.
            for (int i = 0; i < 8; ++i) flipped[4 + random() % (flipped.size() - 4)] ^= uint8_t(1u << (random() % 8));
            feed(flipped, packet);
        }
        for (const char* command : commands)
            for (const std::string& argument : hostile) lobby->OnActionScriptCallback(nullptr, command, argument.c_str());
        // An empty command name is refused in every step.
        EXPECT_FALSE(lobby->OnActionScriptCallback(nullptr, "", "x"));
        // Round 0 runs in the login step, round 1 in the server step and round 2 in the character
        // step; the step set after the last round is not used.
        lobby->SetStep(round == 0 ? QelGameLobby::kStepServer : QelGameLobby::kStepCharacter);
    }
}

// The lobby's three sounds, as a game sound manager hears them.
class LobbySound : public QelGameSoundMgr {
public:
    void PlayHelperOpenSound() override {}
    bool OnMovieCommand(const char*, const char*) override { return false; }
    void PlaySoundW(uint16_t) override {}
    void PlayBGMById(uint32_t) override {}
    void PlayBGMBySoundId(uint32_t) override {}
    void PlayNewInfoSound() override {}
    void PlayBGM(const char16_t* file) override { heard.push_back("music " + Narrow(file)); }
    void PlayClickSound() override { heard.push_back("click"); }
    void Play2DSoundFile(const char16_t* file) override { heard.push_back("2d " + Narrow(file)); }
    // Keeps the low byte of each UTF-16 unit, which is enough for the ASCII file names here; a
    // null pointer gives an empty string.
    static std::string Narrow(const char16_t* text) {
        std::string out;
        for (; text && *text; ++text) out += char(*text);
        return out;
    }
    std::vector<std::string> heard;
};

// With sound available, the test expects exactly three sounds, in order: the title music on entry,
// a click for Return on the login screen, and a 2D sound on the character screen. Without sound it
// expects none.
TEST_F(Lobby, TheThreeSoundsAtTheirPlacesOnlyWithSound) {
    for (bool available : {true, false}) {
        LobbySound sound;
        // The manager lives on the stack, so g_pGameSound is cleared before each round ends; the
        // lobby is left first so any sound made on leaving would also be counted.
        g_pGameSound = &sound;
        GetProgramSwitches().soundAvailable = available;
        QelGameLobby* lobby = EnterLogin();
        lobby->MsgProc(nullptr, plat::WM_KEYUP, plat::VK_RETURN, 0);
        Record r;
        lobby->AddCharacter(View(CharacterRecord(r)));
        lobby->GotoSelectChar();
        game->SetNextGameFlow(QelGame::kFlowNone);
        g_pGameSound = nullptr;
        if (!available) {
            EXPECT_TRUE(sound.heard.empty());
            continue;
        }
        ASSERT_EQ(sound.heard.size(), 3u);
        EXPECT_EQ(sound.heard[0], "music bgm_main_title.mp3");
        EXPECT_EQ(sound.heard[1], "click");
        EXPECT_EQ(sound.heard[2].rfind("2d ", 0), 0u) << "the selection sound of the character screen";
    }
    // Without a manager nothing is asked.
    EnterLogin()->MsgProc(nullptr, plat::WM_KEYUP, plat::VK_RETURN, 0);
}

// ---- Class models and creation ------------------------------------------------------------------

// Game data of the create screen, written with the game-data writer: class rows 1 to 3; a
// warrior (class 1, male) with faces, hairs and part lists; a wizard (class 2, female) whose
// only face has no decorations; a ranger without appearance tables; the default looks of the
// warrior's first variant; two items and a start position.
class CreationData {
public:
    explicit CreationData(bool defaultLooks) {
        // Three class rows, keys 1 to 3, that the player-class rows below link to.
        for (uint16_t c : {1, 2, 3}) Add(0x1200, c);
        PlayerClass(11, 1, 0, true);
        PlayerClass(12, 2, 1, true);
        PlayerClass(13, 3, 0, false);
        const char* faces[] = {"fa.mmf", "fa_de_00.mmf", "fa_de_01.mmf", "fa_de_02.mmf", "fb.mmf", "fb_de_00.mmf",
                               "fc.mmf"};
        for (uint16_t i = 0; i < std::size(faces); ++i) Entry(11, SfCharResRow::kFaceLink, SfFaceRow::kTable, 101 + i, faces[i]);
        // fd is 110, and its nine decorations are 111 to 119, so fd_de_07 is 118.
        Entry(11, SfCharResRow::kFaceLink, SfFaceRow::kTable, 110, "fd.mmf");
        for (uint16_t i = 0; i < 9; ++i)
            Entry(11, SfCharResRow::kFaceLink, SfFaceRow::kTable, 111 + i, "fd_de_0" + std::to_string(i) + ".mmf");
        // Hairs 201 to 203, so hair index 2 is 203.
        for (uint16_t i = 0; i < 3; ++i)
            Entry(11, SfCharResRow::kHairLink, SfHairRow::kTable, 201 + i, "h" + std::to_string(i) + ".mmf");
        // Kind 4 one part, gloves (5) two, boots (7) three, trousers (9) none.
        Entry(11, SfCharResRow::kPartLink + 0, SfLookPartRow::kTable, 301, "p4.mmf");
        for (uint16_t i = 0; i < 2; ++i) Entry(11, SfCharResRow::kPartLink + 1, SfLookPartRow::kTable, 311 + i, "g.mmf");
        for (uint16_t i = 0; i < 3; ++i) Entry(11, SfCharResRow::kPartLink + 2, SfLookPartRow::kTable, 321 + i, "b.mmf");
        Entry(12, SfCharResRow::kFaceLink, SfFaceRow::kTable, 150, "wa.mmf");
        Entry(12, SfCharResRow::kHairLink, SfHairRow::kTable, 250, "wh.mmf");
        // Item 501 has bit 2 of its mask set and item 502 bit 5; the default looks use these items
        // for parts 2 and 1.
        Item(501, 1u << 2);
        Item(502, 1u << 5);
        // The start-position row 2, which the create request later names for alliance 1.
        Add(0x1000, 2);
        if (!defaultLooks) return;
        // Rows 4 and 17 lie in different buckets of the table, 17 after 4 in its walk.
        Look(1, 0, 2, 501);
        Look(2, 0, 1, 502);
        Look(3, 1, 0, 0xFF112233);
        Look(4, 2, 0, 3);
        Look(17, 2, 0, 0x10007);
        Look(18, 3, 1, 2);
        Look(19, 4, 0, 9);
        Look(20, 0, 3, 501);
    }
    // Loads the data as the current store; the store goes with the object.
    void Load() {
        GbdFile file;
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            for (const auto& [table, row] : rows_)
                if (table == e.tableId) section.rows.push_back({row, {}});
            file.sections.push_back(std::move(section));
        }
        file.links = links_;
        // A null store fails the test here, before any lobby code reads the data.
        store_.reset(SfBaseCtrl::LoadImage(WriteGbdImage(file), SfBDLoadOptions{}));
        ASSERT_NE(store_, nullptr);
    }

private:
    // Adds a zero-filled row of the table's packed size with `key` set, and returns it so the
    // caller can fill in fields. Later calls may reallocate rows_, so the returned reference is
    // used at once.
    std::vector<uint8_t>& Add(uint16_t table, uint16_t key) {
        rows_.push_back({table, GbdPackedRow(*SfBDFindType(SfBDTypeTable(), table)->cls, key)});
        return rows_.back().second;
    }
    // Makes a player-class row with its gender and its link to the class. When `tables` is set, it
    // also makes a resource row of the same key and links to it; without that, the class has no
    // appearance tables.
    void PlayerClass(uint16_t key, uint16_t classKey, uint8_t gender, bool tables) {
        Add(0x0501, key)[SfCharRow::kGender] = gender;
        links_.push_back({0x0501, key, classKey, uint8_t(SfCharRow::kClassLink)});
        if (!tables) return;
        Add(SfCharResRow::kTable, key);
        links_.push_back({0x0501, key, key, uint8_t(SfCharRow::kResourceLink)});
    }
    // Part rows and face or hair rows keep their mesh names at different offsets; the name is
    // copied without a terminator into the zero-filled row.
    void Entry(uint16_t owner, uint32_t link, uint16_t table, uint16_t key, const std::string& name) {
        const uint32_t at = table == SfLookPartRow::kTable ? SfLookPartRow::kMeshName : SfFaceRow::kMeshName;
        std::vector<uint8_t>& row = Add(table, key);
        std::copy(name.begin(), name.end(), row.begin() + at);
        links_.push_back({SfCharResRow::kTable, owner, key, uint8_t(link)});
    }
    // The 32-bit mask is written little-endian at byte 152 of the item row.
    void Item(uint16_t key, uint32_t mask) {
        std::vector<uint8_t>& row = Add(0x061e, key);
        for (int i = 0; i < 4; ++i) row[152 + i] = uint8_t(mask >> (8 * i));
    }
    // Each default look row belongs to variant 1 of class key 1, the warrior.
    void Look(uint16_t key, uint8_t kind, uint8_t sub, uint32_t value) {
        std::vector<uint8_t>& row = Add(SfDefaultLookRow::kTable, key);
        row[SfDefaultLookRow::kVariant] = 1;
        row[SfDefaultLookRow::kClassKey] = 1;
        row[SfDefaultLookRow::kKind] = kind;
        row[SfDefaultLookRow::kSub] = sub;
        for (int i = 0; i < 4; ++i) row[SfDefaultLookRow::kValue + i] = uint8_t(value >> (8 * i));
    }
    struct StoreDeleter {
        void operator()(SfBaseCtrl* s) const { delete s; }
    };
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> rows_;
    std::vector<GbdLink> links_;
    std::unique_ptr<SfBaseCtrl, StoreDeleter> store_;
};

// A prototype id is the table in the high 16 bits and the key in the low 16: Proto(0x0501, 11) is
// 0x0501000B.
constexpr uint32_t Proto(uint16_t table, uint16_t key) { return uint32_t(table) << 16 | key; }

// The lobby tests with the creation data loaded, up to the class and create screens.
class LobbyCreation : public Lobby {
protected:
    // The lobby is left before Lobby::TearDown, while `data`, a member, still holds the store the
    // models were built from.
    void TearDown() override {
        if (game) game->SetNextGameFlow(QelGame::kFlowNone);
        Lobby::TearDown();
    }
    // The lobby on the class screen with class model 0 shown, from the character list of one
    // character in slot 0 and the create button of slot 1.
    QelGameLobby* EnterClassScreen() {
        QelGameLobby* lobby = EnterLogin();
        lobby->GotoSelectServer();
        Record r;
        lobby->AddCharacter(View(CharacterRecord(r)));
        lobby->GotoSelectChar();
        EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreateButtonDown", "1"));
        EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepAlliance);
        EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectAlliance", "1"));
        EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepClass);
        EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectedClass", "0"));
        return lobby;
    }
    QelNode* Root() { return game->GetWorld()->GetSceneMgr()->GetRoot(); }
    // The lobby's create movie is one of the test's recording movies, so the cast gives access to
    // its canned answers.
    movietest::RecordingMovie* CreateMovie(QelGameLobby* lobby) {
        return static_cast<movietest::RecordingMovie*>(lobby->GetCreateMovie());
    }
    // The creation data with default looks; each test calls Load itself, and one test loads its
    // own data instead.
    CreationData data{true};
};

// Opening the server screen builds one model for each class with tables, named "CreateChar"
// followed by its index. The warrior's model wears the default looks, and the second variant,
// which has no rows, keeps the defaults.
TEST_F(LobbyCreation, TheClassModelsWearTheirDefaultLooks) {
    data.Load();
    QelGameLobby* lobby = EnterLogin();
    lobby->GotoSelectServer();
    const auto& models = lobby->GetClassModels();
    // The ranger has no appearance tables and the priest no record: no model for them.
    std::vector<int> built;
    for (const auto& [index, model] : models) built.push_back(index);
    EXPECT_EQ(built, (std::vector<int>{0, 1, 4, 5}));
    for (const auto& [index, model] : models) {
        ASSERT_NE(model.model, nullptr);
        // Each model's net key is 100 plus its index, and its list slot is the index.
        EXPECT_EQ(model.model->m_NetKey, 100u + index);
        EXPECT_EQ(model.model->m_nLevel, 100);
        EXPECT_EQ(model.model->GetPlayerMode(), QelGameLobby::kLobbyCharacterKind);
        EXPECT_EQ(model.model->m_bLobbyCharacter, 1);
        EXPECT_EQ(model.model->m_wStartPosition, 1);
        EXPECT_EQ(model.model->m_nListSlot, index);
        ASSERT_NE(Root()->FindDirectChild(u"CreateChar" + std::u16string(1, char16_t(u'0' + index))), nullptr);
    }
    const QelLobbyCharacter& warrior = models.at(0).look;
    EXPECT_EQ(warrior.name, u"IDS_JOB_WARRIOR");
    EXPECT_EQ(warrior.classId, 0x00120001u);
    EXPECT_EQ(warrior.proto, Proto(0x0501, 11));
    // Part 2's item may be worn there; part 1's may not, yet it stays the left hand's weapon.
    EXPECT_EQ(warrior.parts.at(2), Proto(0x061e, 501));
    EXPECT_EQ(warrior.parts.at(1), 0u);
    EXPECT_EQ(warrior.leftHandWeaponProto, Proto(0x061e, 502));
    EXPECT_EQ(warrior.parts.count(3), 0u) << "part 3 is no equipment part";
    EXPECT_EQ(warrior.colourA, 0xFF112233u);
    // No row sets colourB, so it keeps 0xFFFFCCA6; customize2 keeps 5 in the same way.
    EXPECT_EQ(warrior.colourB, 0xFFFFCCA6u);
    // Rows 4 and 17 both set customize1; the model takes 7 from row 17, which comes later in the
    // walk.
    EXPECT_EQ(warrior.customize1, 7) << "the later row in the table's walk";
    EXPECT_EQ(warrior.customize2, 5);
    EXPECT_EQ(warrior.hairId, 203) << "hair index 2";
    EXPECT_EQ(warrior.faceId, 102) << "face 0 with decoration 00";
    // Each body part is the first entry of its list, written as a look-part proto, with 0 for the
    // empty slot.
    EXPECT_EQ(warrior.bodyParts,
              (std::array<uint32_t, 4>{Proto(0x7100, 301), 0, Proto(0x7100, 311), Proto(0x7100, 321)}));
    EXPECT_EQ(models.at(0).model->m_dwPartProto[2], Proto(0x061e, 501));
    // The second variant has no rows: the values no row sets.
    const QelLobbyCharacter& second = models.at(4).look;
    EXPECT_EQ(second.parts.at(2), 0u);
    EXPECT_EQ(second.colourA, 0u);
    EXPECT_EQ(second.customize1, 5);
    EXPECT_EQ(second.hairId, 201);
    // The wizard is found as a woman, as the class table says without a row.
    EXPECT_EQ(models.at(1).look.proto, Proto(0x0501, 12));
    EXPECT_EQ(models.at(1).look.name, u"IDS_JOB_WIZARD");

    // Leaving takes the models out of the scene.
    game->SetNextGameFlow(QelGame::kFlowNone);
    EXPECT_EQ(Root()->FindDirectChild(u"CreateChar0"), nullptr);
}

// Without look rows, every model has empty parts, no left-hand weapon, colourA 0, colourB
// 0xFFFFCCA6 and 5 for both customize values.
TEST_F(LobbyCreation, WithoutDefaultLooksEveryModelWearsNothing) {
    CreationData plain(false);
    plain.Load();
    QelGameLobby* lobby = EnterLogin();
    lobby->GotoSelectServer();
    ASSERT_EQ(lobby->GetClassModels().size(), 4u);
    for (const auto& [index, model] : lobby->GetClassModels()) {
        for (const auto& [part, proto] : model.look.parts) EXPECT_EQ(proto, 0u) << int(index) << " part " << part;
        EXPECT_EQ(model.look.leftHandWeaponProto, 0u);
        EXPECT_EQ(model.look.colourA, 0u);
        EXPECT_EQ(model.look.colourB, 0xFFFFCCA6u);
        EXPECT_EQ(model.look.customize1, 5);
        EXPECT_EQ(model.look.customize2, 5);
    }
}

// Face and tattoo indexes wrap within their lists. The face id becomes the chosen decoration's
// key, and 999 survives only where the chosen face has no decoration.
TEST_F(LobbyCreation, FaceTattooHairAndPartChoicesWrap) {
    data.Load();
    QelGameLobby* lobby = EnterLogin();
    QelGameLobby::Choices& c = lobby->GetChoices();
    struct Case {
        int32_t face, tattoo;
        int32_t wantFace, wantTattoo;
        uint16_t wantFaceId;
    };
    // Plain faces fa (three decorations), fb (one), fc (none) and fd (nine); 999 marks an
    // id that no entry replaced.
    const Case cases[] = {{-1, 0, 3, 0, 111}, {0, 3, 0, 0, 102}, {3, 7, 3, 7, 118},
                          {2, 5, 2, 0, 999},  {5, -1, 1, 0, 106}, {0, -1, 0, 2, 104}};
    // Traces: face -1 wraps to 3 (fd), and tattoo 0 gives fd_de_00, id 111. Face 5 is 5 mod 4, so
    // fb, and tattoo -1 wraps to fb's only decoration, id 106. Tattoo 3 on fa's three decorations
    // wraps to 0, id 102.
    for (const Case& k : cases) {
        c.classKey = 1;
        c.sex = false;
        c.face = k.face;
        c.tattoo = k.tattoo;
        c.faceId = 999;
        lobby->ApplyFaceAndTattoo();
        EXPECT_EQ(c.face, k.wantFace) << k.face << "/" << k.tattoo;
        EXPECT_EQ(c.tattoo, k.wantTattoo) << k.face << "/" << k.tattoo;
        EXPECT_EQ(c.faceId, k.wantFaceId) << k.face << "/" << k.tattoo;
    }
    // Hair -1 wraps to the last of three hairs, index 2 (203); hair 4 is 4 mod 3, index 1 (202).
    for (auto [hair, want, id] : {std::tuple{-1, 2, 203}, {4, 1, 202}}) {
        c.hair = hair;
        lobby->ApplyHair();
        EXPECT_EQ(c.hair, want);
        EXPECT_EQ(c.hairId, id);
    }
    // Without a record nothing changes.
    c.classKey = 4;
    c.face = -7;
    lobby->ApplyFaceAndTattoo();
    EXPECT_EQ(c.face, -7);

    int32_t index = -1;
    uint16_t key = 0;
    // Kind 7 has three boots, so index -1 wraps to 2, and key 323 is returned through the pointer.
    EXPECT_EQ(QelGameLobby::PickPartVariant(false, 7, index, &key, 1), Proto(0x7100, 323));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(key, 323);
    index = 5;
    // An empty list, an unknown kind or a sex without a record all give 0 and leave the index at
    // 5.
    EXPECT_EQ(QelGameLobby::PickPartVariant(false, 9, index, nullptr, 1), 0u) << "an empty list";
    EXPECT_EQ(index, 5);
    EXPECT_EQ(QelGameLobby::PickPartVariant(false, 3, index, nullptr, 1), 0u) << "no such kind";
    EXPECT_EQ(QelGameLobby::PickPartVariant(true, 7, index, nullptr, 1), 0u) << "no such record";
    EXPECT_EQ(index, 5);

    // Argument 0 counts the plain faces: fa, fb, fc and fd make 4. Argument 1 counts all
    // decorations: 3 + 1 + 0 + 9 = 13. Argument 2 counts hairs, 3, and argument 3 gives 0. A class
    // without tables gives 0.
    EXPECT_EQ(QelGameLobby::CountFaceVariants(1, false, 0), 4);
    EXPECT_EQ(QelGameLobby::CountFaceVariants(1, false, 1), 13);
    EXPECT_EQ(QelGameLobby::CountFaceVariants(1, false, 2), 3);
    EXPECT_EQ(QelGameLobby::CountFaceVariants(1, false, 3), 0);
    EXPECT_EQ(QelGameLobby::CountFaceVariants(3, false, 0), 0);
    // Only the wizard's female row exists, so asking for a male wizard gives 0.
    EXPECT_EQ(QelGameLobby::GetClassProto(2, true), Proto(0x0501, 12));
    EXPECT_EQ(QelGameLobby::GetClassProto(2, false), 0u);
}

// On the class screen, the warrior's model is the preview and its look seeds the choices. A class
// without a model hides the preview. A server refusal on the alliance step opens the create
// screen, while one on the create screen keeps the player there.
TEST_F(LobbyCreation, TheClassScreenShowsTheChosenModelAndARefusalOpensTheCreateScreen) {
    data.Load();
    QelGameLobby* lobby = EnterClassScreen();
    const QelMyCharacter* preview = lobby->GetPreview();
    ASSERT_NE(preview, nullptr);
    // The preview shows model 0, whose net key is 100; its node carries the class name text and
    // the key.
    EXPECT_EQ(preview->m_NetKey, 100u);
    QelNode* node = Root()->FindDirectChild(u"IDS_JOB_WARRIOR_100");
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->GetPosition().x, 856.9f);
    EXPECT_FLOAT_EQ(node->GetPosition().y, 64.8f);
    EXPECT_EQ(lobby->GetChoices().classKey, 1);
    EXPECT_EQ(lobby->GetChoices().hair, 2) << "the model's look is the starting choice";
    // Choosing the class already shown is refused.
    EXPECT_FALSE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectedClass", "0"));
    // A class without a model hides the preview.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectedClass", "3"));
    EXPECT_EQ(Root()->FindDirectChild(u"IDS_JOB_WARRIOR_100"), nullptr);
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectedClass", "0");

    // The server refuses while the alliance movie is loaded: the create screen opens.
    ASSERT_NE(lobby->GetAllianceMovie(), nullptr);
    calls.clear();
    // The refusal arrives while the alliance movie is loaded, so the alliance movie is dropped and
    // the create screen opens with the model's values.
    lobby->ShowServerError(0x310010);
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepCreate);
    EXPECT_EQ(lobby->GetAllianceMovie(), nullptr);
    ASSERT_NE(lobby->GetCreateMovie(), nullptr);
    // -13146 is 0xFFFFCCA6 read as a signed 32-bit number. The counts are 4 faces, 13 decorations
    // and 3 hairs, and stature 7 and form 5 come from customize1 and customize2.
    EXPECT_TRUE(InOrder(calls, {"CharacterCreate.SetInitColor(mc_hair,-15654349)",
                                "CharacterCreate.SetInitColor(mc_face,-13146)", "CharacterCreate.SetTotalFaceCnt(4)",
                                "CharacterCreate.SetTotalDecalCnt(13)", "CharacterCreate.SetTotalHairCnt(3)",
                                "CharacterCreate.SetFace(0)", "CharacterCreate.SetTattoo(0)", "CharacterCreate.SetHair(2)",
                                "CharacterCreate.SetStature(7)", "CharacterCreate.SetForm(5)",
                                "CharacterCreate.CharNameMaxSize(15)"}));
    // The creation model is a separate character with net key 0, using the warrior's class and
    // proto.
    const QelMyCharacter* model = lobby->GetCreationModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->m_NetKey, 0u);
    EXPECT_EQ(model->m_nClassId, 1u);
    EXPECT_EQ(model->m_nProto, Proto(0x0501, 11));
    QelNode* creation = Root()->FindDirectChild(u"CreateChar");
    ASSERT_NE(creation, nullptr);
    EXPECT_FLOAT_EQ(creation->GetPosition().x, 858.3f);
    EXPECT_FLOAT_EQ(creation->GetPosition().z, 598.2f);
    // On the create screen a refusal leaves the player there.
    lobby->ShowServerError(0x310015);
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepCreate);
    // Back goes to the alliance screen and takes the model out of the scene.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CreateCharacter_BackButton", ""));
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepAlliance);
    EXPECT_EQ(Root()->FindDirectChild(u"CreateChar"), nullptr);
    EXPECT_EQ(lobby->GetChoices().classKey, 1);
}

// The create screen zooms with the wheel or an animation and turns the model by dragging outside
// the movie's controls.
TEST_F(LobbyCreation, ZoomAndTurningOnTheCreateScreen) {
    data.Load();
    QelGameLobby* lobby = EnterClassScreen();
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectClassOk", ""));
    ASSERT_EQ(lobby->GetStep(), QelGameLobby::kStepCreate);
    // The wheel zooms by 0.005 a unit, within 0 to 14; the camera follows.
    lobby->MsgProc(nullptr, plat::WM_MOUSEWHEEL, plat::WPARAM(120u << 16), 0);
    EXPECT_FLOAT_EQ(lobby->GetZoom(), 0.6f);
    const plat::d3dx::Vector3 at = game->GetWorld()->GetFreeCamera(u"Lobby Camera")->GetPosition();
    // Towards the head bone, which a model without a skeleton has at the origin.
    EXPECT_NEAR(at.x, 820.193f, 0.01f);
    EXPECT_NEAR(at.y, 70.5625f, 0.01f);
    EXPECT_NEAR(at.z, 610.553f, 0.01f);
    lobby->MsgProc(nullptr, plat::WM_MOUSEWHEEL, plat::WPARAM(uint32_t(uint16_t(30000)) << 16), 0);
    EXPECT_FLOAT_EQ(lobby->GetZoom(), 14.0f);
    lobby->MsgProc(nullptr, plat::WM_MOUSEWHEEL, plat::WPARAM(uint32_t(uint16_t(-30000)) << 16), 0);
    EXPECT_FLOAT_EQ(lobby->GetZoom(), 0.0f);
    // The camera command starts the animation inwards; each frame moves it on.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CreateCharacter_Change_Camera", "0"));
    game->RunLogic();
    EXPECT_GT(lobby->GetZoom(), 0.0f);
    EXPECT_TRUE(lobby->IsZoomAnimating());
    lobby->MsgProc(nullptr, plat::WM_MOUSEWHEEL, plat::WPARAM(120u << 16), 0);
    EXPECT_FALSE(lobby->IsZoomAnimating()) << "the wheel stops it";

    // Dragging over the movie's controls turns nothing; elsewhere it turns the model.
    movietest::RecordingMovie* movie = CreateMovie(lobby);
    const plat::d3dx::Quaternion before = lobby->GetCreationModel()->GetCharNode()->GetRotation();
    // MyHitTest answering "true" means the point lies over the movie's controls, so the press does
    // not start turning.
    movie->answers["MyHitTest"] = "true";
    lobby->MsgProc(nullptr, plat::WM_LBUTTONDOWN, 0, 100);
    EXPECT_FALSE(lobby->IsTurning());
    movie->answers["MyHitTest"] = "false";
    lobby->MsgProc(nullptr, plat::WM_LBUTTONDOWN, 0, 100);
    EXPECT_TRUE(lobby->IsTurning());
    movie->answers["MyHitTest"] = "true";
    // The move over the controls turns nothing, but it still becomes the reference point: the turn
    // checked below matches the 100 pixels from 150 to 250, that is -0.0045 radian a pixel.
    lobby->MsgProc(nullptr, plat::WM_MOUSEMOVE, 0, 150);
    EXPECT_EQ(lobby->GetCreationModel()->GetCharNode()->GetRotation().y, before.y) << "over the controls";
    movie->answers["MyHitTest"] = "false";
    lobby->MsgProc(nullptr, plat::WM_MOUSEMOVE, 0, 250);
    const plat::d3dx::Quaternion turned = lobby->GetCreationModel()->GetCharNode()->GetRotation();
    EXPECT_NE(turned.y, before.y);
    // 100 pixels to the right turn the model by -0.45 radian about the vertical axis.
    plat::d3dx::Quaternion expected{}, turn{};
    const plat::d3dx::Vector3 up{0.0f, 1.0f, 0.0f};
    plat::d3dx::QuaternionRotationAxis(&turn, &up, -0.45f);
    plat::d3dx::QuaternionMultiply(&expected, &turn, &before);
    EXPECT_NEAR(turned.y, expected.y, 1e-5f);
    EXPECT_NEAR(turned.w, expected.w, 1e-5f);
    // Releasing the button ends the turning.
    lobby->MsgProc(nullptr, plat::WM_LBUTTONUP, 0, 250);
    EXPECT_FALSE(lobby->IsTurning());
    // The view button turns the creation orientation away from the dragged value.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CreateCharacter_ViewLeftButton", ""));
    EXPECT_NE(lobby->GetCreationOrientation().y, turned.y);
    // Escape goes back to the alliance screen.
    lobby->MsgProc(nullptr, plat::WM_KEYUP, plat::VK_ESCAPE, 0);
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepAlliance);
}

// The class screen draws the scene without a blob shadow. On the create screen the creation
// model's node casts the world's shadow, a new sex moves it to the rebuilt node, and leaving
// clears it.
TEST_F(LobbyCreation, TheCreationModelCastsTheWorldsShadowWhileItIsShown) {
    data.Load();
    QelGameLobby* lobby = EnterClassScreen();
    QelWorld* world = game->GetWorld();
    EXPECT_EQ(world->m_bObject, 1) << "the class screen draws the scene";
    EXPECT_EQ(world->m_bBlobShadow, 0);
    ASSERT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectClassOk", ""));
    const QelMyCharacter* model = lobby->GetCreationModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetCharNode(), nullptr);
    EXPECT_EQ(world->m_bBlobShadow, 1);
    EXPECT_EQ(world->m_pBlobShadowNode, model->GetCharNode());
    EXPECT_EQ(model->GetCharNode()->GetRenderMode(), QelGameLobby::kStageRenderMode);
    EXPECT_EQ(model->GetCharNode()->GetRenderFlag(), 1);
    // A new sex rebuilds the model; the shadow follows the new node.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CreateCharacter_Sex", "1"));
    ASSERT_NE(lobby->GetCreationModel()->GetCharNode(), nullptr);
    EXPECT_EQ(world->m_pBlobShadowNode, lobby->GetCreationModel()->GetCharNode());
    // Back on the alliance screen the model is hidden and casts nothing.
    lobby->MsgProc(nullptr, plat::WM_KEYUP, plat::VK_ESCAPE, 0);
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepAlliance);
    EXPECT_EQ(world->m_bBlobShadow, 0);
    EXPECT_EQ(world->m_pBlobShadowNode, nullptr);
}

// An empty name is refused with the input text, and "GM" is accepted but answered with the
// wrong-name text; neither marks the request as sent.
TEST_F(LobbyCreation, TheCreateRequestsBytesAndTheNameChecks) {
    data.Load();
    QelGameLobby* lobby = EnterClassScreen();
    ASSERT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectClassOk", ""));
    windows.shown.clear();
    EXPECT_FALSE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CreateCharacter_OkButton", ""));
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CreateCharacter_OkButton", "GM"));
    EXPECT_EQ(windows.shown, (std::vector<std::string>{"IDS_LOBBY_INPUT_CHARNAME", "IDS_LOBBY_WRONG_NAME_KOREA"}));
    EXPECT_FALSE(lobby->GetChoices().createSent);

    // A 45-character name; no zone server is connected, so nothing leaves and the player may
    // try again.
    const std::string name(45, 'n');
    // The 45-character name is accepted. With no zone server the request is logged as not sent,
    // createSent stays false, and slot 1 is kept as the create slot.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CreateCharacter_OkButton", name.c_str()));
    EXPECT_FALSE(lobby->GetChoices().createSent);
    EXPECT_FALSE(Containing(Log(), "[QelGameLobby::RequestCreateCharacter] the create request was not sent").empty());
    EXPECT_EQ(lobby->GetLastCreateSlot(), 1);

    // The expected request is 129 bytes. Bytes 2 and 3 hold 51 and 41, and all fields are
    // little-endian.
    Bytes want(129, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) want[at + i] = uint8_t(v >> (8 * i));
    };
    want[2] = 51;
    want[3] = 41;
    put(4, Proto(0x0501, 11), 4);
    put(8, Proto(0x1000, 2), 4) /* alliance 1: start-position row 2 */;
    // The name field runs from byte 12 to 91, 40 units: 39 'n' and a terminating zero in the last
    // unit, so the 45 characters are cut to 39.
    for (size_t i = 0; i < 39; ++i) put(12 + 2 * i, 'n', 2);
    // Then come the face id 102 (fa_de_00) and hair id 203, the two colours, customize values 7
    // and 5, and the four body-part protos with the empty slot last.
    put(92, 102, 2);
    put(94, 203, 2);
    put(96, 0xFF112233, 4);
    put(100, 0xFFFFCCA6, 4);
    put(104, 7, 4);
    put(108, 5, 4);
    put(112, Proto(0x7100, 301), 4);
    put(116, Proto(0x7100, 311), 4);
    put(120, Proto(0x7100, 321), 4);
    put(124, 0, 4);
    want[128] = 1;
    const auto bytes = lobby->BuildCreateRequest();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), want);
}

// Each create command is "msg_Lobby_CreateCharacter_" with a name, and each one checks or wraps
// its argument before the choice changes.
TEST_F(LobbyCreation, TheCreateScreensCommands) {
    data.Load();
    QelGameLobby* lobby = EnterClassScreen();
    ASSERT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectClassOk", ""));
    QelGameLobby::Choices& c = lobby->GetChoices();
    auto send = [&](const char* command, const char* argument) {
        return lobby->OnActionScriptCallback(nullptr, (std::string("msg_Lobby_CreateCharacter_") + command).c_str(),
                                             argument);
    };
    struct Body {
        const char* command;
        const char* argument;
        int32_t stature, form;
    };
    // Stature "11" and "-3" both leave 0, "4" is taken, and form keeps 5 throughout. Form "9" is
    // taken, and an empty argument keeps 9.
    for (const Body& b : {Body{"Stature", "11", 0, 5}, Body{"Stature", "-3", 0, 5}, Body{"Stature", "4", 4, 5},
                          Body{"Form", "9", 4, 9}, Body{"Form", "", 4, 9}}) {
        EXPECT_TRUE(send(b.command, b.argument));
        EXPECT_EQ(c.stature, b.stature) << b.command << " " << b.argument;
        EXPECT_EQ(c.form, b.form) << b.command << " " << b.argument;
    }
    // The creation model's height index follows the stature.
    EXPECT_EQ(lobby->GetCreationModel()->m_pCustomize->GetHeightIndex(), 4);
    EXPECT_TRUE(lobby->IsZoomAnimating()) << "the stature starts the zoom outwards";

    // 4278190335 is 0xFF0000FF and 16711680 is 0x00FF0000; sending a colour equal to the current
    // one is refused.
    EXPECT_TRUE(send("Skin_Color", "4278190335"));
    EXPECT_EQ(c.colourB, 0xFF0000FFu);
    EXPECT_FALSE(send("Skin_Color", "4278190335")) << "the same colour";
    EXPECT_TRUE(send("HairColor", "16711680"));
    EXPECT_EQ(c.colourA, 0x00FF0000u);
    EXPECT_EQ(lobby->GetCreationModel()->m_pCustomize->GetFirstColor(), 0x00FF0000u);

    // Steppers: "Left" at 0 wraps to the last variant; an equal number changes nothing.
    c.face = 0;
    EXPECT_TRUE(send("Face_Cnt", "Left"));
    EXPECT_EQ(c.face, 3);
    EXPECT_EQ(c.faceId, 111);
    // Boots step from index 0 to 1, key 322.
    EXPECT_TRUE(send("Change_Boot", "Right"));
    EXPECT_EQ(c.boots, 1);
    EXPECT_EQ(c.part7, Proto(0x7100, 322));
    EXPECT_TRUE(send("Hair_Cnt", "1"));
    EXPECT_EQ(c.hairId, 202);
    EXPECT_EQ(lobby->GetCreationModel()->m_wHairIndex, 202) << "the model was rebuilt with the choice";

    // A random pick needs its seven numbers.
    EXPECT_TRUE(send("Random", "1@2@3"));
    EXPECT_EQ(c.face, 3);
    // The seven numbers give face 1, hair id 203 (hair 2), skin colour 3, hair colour 4, stature 6
    // and form 8, and the face id is 106, fb_de_00.
    EXPECT_TRUE(send("Random", "1@2@3@4@6@0@8"));
    EXPECT_EQ(c.face, 1);
    EXPECT_EQ(c.hairId, 203);
    EXPECT_EQ(c.colourB, 3u);
    EXPECT_EQ(c.colourA, 4u);
    EXPECT_EQ(c.stature, 6);
    EXPECT_EQ(c.form, 8);
    EXPECT_EQ(c.faceId, 106);

    // A sex without a record: the class proto is 0 and the parts are empty.
    EXPECT_TRUE(send("Sex", "1"));
    EXPECT_TRUE(c.sex);
    EXPECT_EQ(lobby->GetCreationModel()->m_nProto, 0u);
    EXPECT_EQ(c.part7, 0u);
    EXPECT_TRUE(send("Showcursor", "0"));
    EXPECT_FALSE(lobby->OnActionScriptCallback(nullptr, "", ""));
}

// Every create command is fed every hostile argument on the class, create and alliance screens,
// followed by out-of-range class indexes; the test checks only that nothing crashes.
TEST_F(LobbyCreation, HostileCreateCommandsInEveryStep) {
    data.Load();
    QelGameLobby* lobby = EnterClassScreen();
    const char* commands[] = {"Sex", "Change_Camera", "Face_Cnt", "Tattoo_Cnt", "Hair_Cnt", "Change_Glove",
                              "Change_Boot", "Skin_Color", "HairColor", "Stature", "Form", "ViewLeftButton",
                              "ViewRightButton", "ViewZoom", "Random", "Showcursor", "OkButton"};
    const std::string hostile[] = {"", std::string(3000, '@'), "&&&", "-2147483648", "99999999999999999999", "Left",
                                   "\xff\xfe", "ZoomIn"};
    for (int32_t step : {QelGameLobby::kStepClass, QelGameLobby::kStepCreate, QelGameLobby::kStepAlliance}) {
        if (step != lobby->GetStep()) lobby->SetStep(step);
        for (const char* command : commands)
            for (const std::string& argument : hostile)
                lobby->OnActionScriptCallback(nullptr, (std::string("msg_Lobby_CreateCharacter_") + command).c_str(),
                                              argument.c_str());
        lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectedClass", "-5");
        lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectedClass", "99");
    }
}

// The lobby against the demo's scripted login and zone servers (lobby-demo.script up to the
// character list), then the zone server's end of this test: a password change of the second
// character encrypted with the key the server sent, and the game start of the first. The
// login server reports the last server before the list's end, so the server screen draws the
// list with it when it opens.
TEST_F(Lobby, TheDemoRoadAgainstTheScriptedServers) {
    // The script file is read whole so it can be cut and extended before parsing.
    std::ifstream file(testsupport::ProgramFolder() / "testserver-scripts" / "lobby-demo.script");
    std::stringstream text;
    text << file.rdbuf();
    std::string script = text.str();
    // Everything from the script's own game start on is dropped and replaced by the lines below.
    const size_t cut = script.find("# The game start with Hero");
    ASSERT_NE(cut, std::string::npos);
    // The appended lines expect the password change, answer it, expect the game start with 256 hex
    // zeros, that is 128 bytes, send a refusal, and end with the connection closed.
    script = script.substr(0, cut) +
             "expect-rsa 51 44 4 128 oldpw 132 128 newpw\\0\\0\n"
             "send 51 45 01000000\n"
             "expect 51 31 e9030000" +
             std::string(256, '0') +
             "\n"
             "send 51 32 00e903000000000000\n"
             "expect 2 41 -\n"
             "expect 2 10 00\n"
             "expect-closed\n";
    std::unique_ptr<TestServerRun> run;
    std::string error;
    ASSERT_TRUE(TestServerRun::Parse(script, &run, &error)) << error;
    ASSERT_TRUE(run->Start());
    // Each poll runs one logic tick and then checks the condition, for up to 60 seconds.
    const auto runUntil = [&](const std::function<bool()>& done) {
        return testsupport::PollUntil(
            [&] {
                game->RunLogic();
                return done();
            },
            [] {}, std::chrono::milliseconds(60000));
    };

    QelGameLobby* lobby = EnterLogin();
    // The player chooses the server, not the developer's automatic login.
    GetProgramSwitches().autoLogin = false;
    properties->serverAddress = u"127.0.0.1";
    // The login address is the login server that the script run started on its own port.
    properties->serverPort = run->Find("login")->Port();
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", "demo&demo"));
    // The server screen is reached once all three servers are listed; drawing may come a tick
    // later, so it is awaited separately.
    ASSERT_TRUE(runUntil([&] { return lobby->GetStep() == QelGameLobby::kStepServer && lobby->GetServers().size() == 3; }))
        << run->Failure();
    ASSERT_TRUE(runUntil([&] { return !Calls("ServerList.DrawServer").empty(); })) << run->Failure();
    // The open servers reach the list with their load levels; the closed one does not.
    const std::vector<std::string> servers = Calls("ServerList.SetServer");
    // Only the two open servers are set on the list; server 3 stays listed but closed.
    ASSERT_EQ(servers.size(), 2u) << ::testing::PrintToString(calls);
    EXPECT_NE(servers[0].find("Aster"), std::string::npos);
    EXPECT_NE(servers[1].find("Brine"), std::string::npos);
    EXPECT_EQ(lobby->GetServers().at(1).languageTag, 2);
    EXPECT_FALSE(lobby->GetServers().at(3).open);

    // Choosing server 1 connects to the zone server; the wait ends once both characters are listed
    // and the password key has arrived.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectServer_OkButton", "1"));
    ASSERT_TRUE(runUntil([&] {
        return lobby->GetStep() == QelGameLobby::kStepCharacter && lobby->GetCharacters().size() == 2 &&
               lobby->HasPasswordKey();
    })) << run->Failure();
    const QelLobbyCharacter* hero = lobby->FindCharacter(0);
    const QelLobbyCharacter* mira = lobby->FindCharacter(1);
    ASSERT_TRUE(hero && mira);
    EXPECT_EQ(hero->name, u"Hero");
    EXPECT_EQ(hero->level, 30);
    EXPECT_FALSE(hero->deleteWaiting);
    EXPECT_EQ(mira->id, 1002u);
    // The second character waits for deletion with 90 minutes left and has a password set.
    EXPECT_TRUE(mira->deleteWaiting);
    EXPECT_EQ(mira->deleteMinutes, 90);
    EXPECT_EQ(mira->passwordSet, 1);

    // The change: the old password without its zero, the new one with two, each in its own
    // block that the server decrypts with its key.
    windows.shown.clear();
    // Choosing slot 1 first makes the change apply to the second character.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "1"));
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_ChangeCharPassword",
                                              "oldpw@newpw@newpw"));
    ASSERT_TRUE(runUntil([&] { return !windows.shown.empty(); })) << run->Failure();
    EXPECT_EQ(windows.shown, std::vector<std::string>{"IDS_LOBBY_CHAR_CHANGE_PASSWORD_SUCCESS"});
    // The success box is closed so the selection is given back for the game start.
    windows.Press(0);

    // The game start of the first character: its id and 128 zero bytes; the refusal leaves
    // the selection open again.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "0"));
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_GameStart_ButtonDown", ""));
    // The zone server is found by its name in the script.
    ScriptedTestServer& zone = *run->Find("zoneA");
    ASSERT_TRUE(runUntil([&] {
        for (const TestServerPacket& p : zone.Received())
            if (p.category == 51 && p.subId == 31) return true;
        return false;
    })) << run->Failure();
    // The refusal clears the sent flag, so the selection is open again.
    ASSERT_TRUE(runUntil([&] { return !lobby->m_bSelectionSent; })) << run->Failure();
    // Disconnecting closes the zone connection, which the appended expect-closed waits for; the
    // run must then end and pass within 60 seconds.
    game->DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
}

}  // namespace
