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

#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/network/LoginTestSupport.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGameDirectMgr.h"
#include "game/shell/QelGameLobby.h"
#include "game/shell/ShellTestSupport.h"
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
    static inline std::vector<std::string>* calls = nullptr;
    static inline std::set<std::string> missing;
    // Each movie's own list and how much of it went into `calls`; the movies may outlive
    // the lobby (the world deletes them), so the lists live as long as the process.
    static inline std::map<std::string, std::vector<std::string>> perMovie;
    static inline std::map<std::string, size_t> seen;
    static void Reset(std::vector<std::string>* into) {
        calls = into;
        missing.clear();
        for (auto& [name, list] : perMovie) list.clear();
        seen.clear();
    }

protected:
    QelFlashMovie* LoadMovie(const char* name, bool) override {
        if (!calls || missing.count(name)) return nullptr;
        QelGame* game = QelGame::Instance();
        auto* movie = PutMovie(game->GetWorld(), &perMovie[name]);
        movie->SetCommandHandler(this);
        // Calls that do not invoke (the layer and the settings) are collected at the next one.
        movie->reply = [name = std::string(name)](const char*) {
            if (!calls) return;
            std::vector<std::string>& own = perMovie[name];
            for (; seen[name] < own.size(); ++seen[name]) calls->push_back(name + "." + own[seen[name]]);
        };
        return movie;
    }
};

class NoInitWindows : public logintest::RecordingWindowMgr {
public:
    void Init() override {}
};

Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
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
    Bytes body = Cat({U32(id), Utf16(name, 80), U32(uint32_t(display)), {0, number}});
    return netreplay::MakePacket(12, 3, body);
}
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
    uint16_t wait = 0xFFFF;
    bool terminated = true;
};
Bytes CharacterRecord(const Record& r) {
    Bytes b(304, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put32(4, r.id);
    put32(12, r.classId);
    for (size_t i = 0; i < 40; ++i) {
        const char16_t c = i < r.name.size() ? r.name[i] : (r.terminated ? u'\0' : u'x');
        b[16 + 2 * i] = uint8_t(c);
        b[17 + 2 * i] = uint8_t(c >> 8);
    }
    put32(188, uint32_t(r.customize1));
    b[212] = r.level;
    b[213] = r.slot;
    b[251] = r.password;
    put32(252, uint32_t(r.lastPlay));
    put32(256, uint32_t(r.lastPlay >> 32));
    b[270] = uint8_t(r.wait);
    b[271] = uint8_t(r.wait >> 8);
    Bytes body(b.begin() + 4, b.end());
    return netreplay::MakePacket(51, 13, body);
}

QelPacketView View(const Bytes& bytes) { return QelPacketView(bytes.data(), bytes.size()); }

class Lobby : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Texts the base data lacks show their ids.
        GetProgramSwitches().developerMode = true;
        Start();
        TestLobby::Reset(&calls);
        saved_[0] = QelGame::SetFlowEntry(QelGame::kFlowLobby, {[]() -> QelGameFlow* { return new TestLobby; },
                                                               QelGameLobby::MessageHook});
        saved_[1] = QelGame::SetFlowEntry(QelGame::kFlowLobbyBack, {[]() -> QelGameFlow* { return new TestLobby; },
                                                                   QelGameLobby::MessageHook});
        previousWindows_ = g_spGuiWindowMgr;
        g_spGuiWindowMgr = &windows;
    }
    void TearDown() override {
        if (game) game->SetNextGameFlow(QelGame::kFlowNone);
        g_spGuiWindowMgr = previousWindows_;
        DeleteGame();
        QelGame::SetFlowEntry(QelGame::kFlowLobby, saved_[0]);
        QelGame::SetFlowEntry(QelGame::kFlowLobbyBack, saved_[1]);
        TestLobby::Reset(nullptr);
        ShellFixture::TearDown();
    }
    // The lobby entered from the intro, on its login screen.
    QelGameLobby* EnterLogin() {
        game->SetNextGameFlow(QelGame::kFlowLobby);
        QelGameLobby* lobby = QelGameLobby::Instance();
        EXPECT_NE(lobby, nullptr);
        game->RunLogic();
        clock.Advance(10);
        game->RunLogic();
        EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepLogin);
        return lobby;
    }
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    std::vector<std::string> calls;
    NoInitWindows windows;

private:
    QelGame::FlowEntry saved_[2];
    QelGuiWindowMgr* previousWindows_ = nullptr;
};

TEST_F(Lobby, TheLoginScreenComesAtLeastTenMillisecondsAfterEnter) {
    game->SetNextGameFlow(QelGame::kFlowLobby);
    QelGameLobby* lobby = QelGameLobby::Instance();
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(game->GetLobby(), lobby);
    EXPECT_TRUE(InOrder(Log(), {"**************[QelGame::SetNextGameFlow] new QEL_LOBBY**************"}));
    game->RunLogic();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepStart);
    clock.Advance(9);
    game->RunLogic();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepStart);
    clock.Advance(1);
    game->RunLogic();
    ASSERT_EQ(lobby->GetStep(), QelGameLobby::kStepLogin);
    EXPECT_NE(lobby->GetLoginMovie(), nullptr);
    EXPECT_TRUE(InOrder(calls, {"Login.ShowLoingInputMovie(1)", "Login.IsPCLoginVisible(0)",
                                "Login.LorvaneLogoType(1)", "Login.CopyrightType(1)", "Login.LorvaneLogoType(2)",
                                "Login.SetSaveIDCheck(0)", "Login.SetNewMemberBtnVisible(1)",
                                "LobbyBack.LobbyBackUIBGVisible(0)", "LobbyBack.LobbyBackVisible(1)"}));
    EXPECT_EQ(game->GetCursorKind(), 1);
}

TEST_F(Lobby, AMissingScreenMovieIsLoggedAndTheStepStays) {
    TestLobby::missing = {"Login", "noticeDlg"};
    QelGameLobby* lobby = EnterLogin();
    EXPECT_EQ(lobby->GetLoginMovie(), nullptr);
    EXPECT_FALSE(Containing(Log(), "[QelGameLobby::InitSelectChar]Flash file not found.").empty());
    EXPECT_FALSE(Containing(Log(), "[QelGameLobby::Initialize] Flash file not found.").empty());
    // Without the notice movie the notice is skipped; the login goes on.
    lobby->ShowNotice(u"x");
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", "a&b"));
}

TEST_F(Lobby, TheLoginCommandTakesTwoOrThreeFieldsAndFailsWithoutAServer) {
    QelGameLobby* lobby = EnterLogin();
    // No login server listens at the properties' port on loopback.
    properties->serverAddress = u"127.0.0.1";
    properties->serverPort = 1;
    struct Case {
        const char* argument;
        bool accepted;
        uint8_t save;
    };
    const Case cases[] = {{"one", false, 0}, {"a&b&c&d", false, 0}, {"user&pw", true, 0},
                          {"user&pw&True", true, 0}, {"user&pw&true", true, 1}};
    for (const Case& c : cases) {
        windows.shown.clear();
        calls.clear();
        options->rememberAccount = 0;
        lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", c.argument);
        ASSERT_EQ(windows.shown.size(), 1u) << c.argument;
        if (!c.accepted) continue;
        EXPECT_EQ(lobby->GetAccountName(), u"user");
        EXPECT_EQ(lobby->GetPassword(), u"pw");
        EXPECT_EQ(lobby->GetLoginMode(), QelLobbyAccess::kLoginModeAccount);
        EXPECT_EQ(options->rememberAccount, c.save) << c.argument;
        EXPECT_FALSE(lobby->IsLoginInProgress());
        EXPECT_TRUE(InOrder(calls, {"noticeDlg.SetNoticeText(IDS_LOBBY_LOGIN_INPROGRESS)", "noticeDlg.NoticeDlgOpen()",
                                    "noticeDlg.NoticeDlgClose()", "Login.SetLoginEnable(1)"}))
            << c.argument;
    }
    // The account's user data lies in "SaveData" under the base folder.
    EXPECT_TRUE(std::filesystem::is_directory(Dir().Native("SaveData")));
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Lo0gin_PCAuthbutton", ""));
    EXPECT_NE(lobby->GetLoginMode(), QelLobbyAccess::kLoginModeAccount);
}

TEST_F(Lobby, TheClipboardKeysAreTheFourLetters) {
    QelGameLobby* lobby = EnterLogin();
    EXPECT_TRUE(lobby->OnLoginClipboardKey('V'));
    EXPECT_TRUE(lobby->OnLoginClipboardKey('A'));
    EXPECT_FALSE(Called("Login.myClipboardHandler.SelectAll()")) << "without Ctrl";
    plat::headless::KeyDown(plat::VK_CONTROL);
    Pump();
    EXPECT_FALSE(lobby->OnLoginClipboardKey('B'));
    EXPECT_TRUE(lobby->OnLoginClipboardKey('A'));
    EXPECT_TRUE(lobby->OnLoginClipboardKey('X'));
    plat::headless::KeyUp(plat::VK_CONTROL);
    EXPECT_TRUE(InOrder(calls, {"Login.myClipboardHandler.SelectAll()", "Login.myClipboardHandler.CutSelection()"}));
}

TEST_F(Lobby, ServerNamesLoadsAndDuplicates) {
    QelGameLobby* lobby = EnterLogin();
    lobby->ReceiveAddServerList(View(ServerRecord(4, u"<EU>Aster", 1, 0)));
    lobby->ReceiveAddServerList(View(ServerRecord(2, u"<XX>Brine", 2, 0)));
    lobby->ReceiveAddServerList(View(ServerRecord(3, u"<GE>", 3, 0)));
    lobby->ReceiveAddServerList(View(ServerRecord(5, u"<EU", 4, 2)));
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

    lobby->ReceiveServerActiveList(View(ServerActive(99, 0, 1)));
    EXPECT_FALSE(Containing(Log(), "QelGameLobby::ReceiveServerActiveList Not find the server id->99").empty());

    for (auto [load, level] : {std::pair{25u, 1}, {26u, 2}, {80u, 2}, {81u, 3}})
        EXPECT_EQ(QelGameLobby::LoadLevel(load), level) << load;

    // The list ends: German orders by region, then the server screen shows the open ones.
    options->language = 5;
    lobby->GotoSelectServer();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepServer);
    EXPECT_EQ(servers.at(4).displayValue, 1 + 4);
    EXPECT_EQ(servers.at(3).displayValue, 3) << "the German server keeps its place";
    calls.clear();
    lobby->ReceiveServerActiveList(View(ServerActive(4, 10, 1)));
    lobby->ReceiveServerActiveList(View(ServerActive(2, 90, 0)));
    EXPECT_EQ(Calls("ServerList.SetServer"), std::vector<std::string>{"ServerList.SetServer(5,2,Aster,1,1,4)"});
}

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

TEST_F(Lobby, CharacterRecordsAndTheCharacterScreen) {
    QelGameLobby* lobby = EnterLogin();
    Record first;
    first.id = 11;
    first.slot = 0;
    first.lastPlay = 100;
    first.customize1 = -4;
    Record second = first;
    second.id = 12;
    second.slot = 1;
    second.lastPlay = 300;
    second.customize1 = 42;
    second.wait = 90;
    second.password = 1;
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
    EXPECT_EQ(lobby->GetLastCreateSlot(), 1) << "the latest play of the three";
    EXPECT_EQ(lobby->FindCharacter(0)->customize1, 0);
    EXPECT_EQ(lobby->FindCharacter(1)->customize1, 10);
    EXPECT_EQ(lobby->FindCharacter(1)->name.size(), 40u) << "bounded by its field";
    EXPECT_TRUE(lobby->FindCharacter(1)->deleteWaiting);
    EXPECT_FALSE(lobby->FindCharacter(0)->deleteWaiting);
    EXPECT_EQ(lobby->FindCharacter(-1), nullptr) << "no selection yet";

    // A short record is dropped.
    Bytes shortRecord = CharacterRecord(first);
    shortRecord.resize(200);
    lobby->AddCharacter(View(shortRecord));
    EXPECT_EQ(lobby->GetCharacters().size(), 3u);

    // The demo game data has no player-class rows for class 0: no row for any of them.
    calls.clear();
    lobby->GotoSelectChar();
    EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepCharacter);
    EXPECT_EQ(Containing(Log(), "Character prototype does not exist").size(), 3u);
    EXPECT_TRUE(Calls("CharacterSelect.SetCharacter").empty());
    EXPECT_TRUE(InOrder(calls, {"CharacterSelect.DrawCharList()", "CharacterSelect.SelectedCharacter(1)",
                                "CharacterSelect.SetCharPwdLockBtn(1)"}));
    EXPECT_EQ(lobby->GetSelectedSlot(), 1);
}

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
    lobby->StartDeleteWait(21, 7);
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar"), std::vector<std::string>{"CharacterSelect.SetDeleteChar(0,1,IDS_DELETE_STANDBY 00:07)"});
    clock.Advance(60000);
    game->RunLogic();
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar").size(), 1u) << "a full minute has not passed yet";
    clock.Advance(1);
    game->RunLogic();
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar").back(), "CharacterSelect.SetDeleteChar(0,1,IDS_DELETE_STANDBY 00:06)");
    // The cancel reply updates the row it names.
    lobby->ReceiveDeleteCancel(21, false);
    EXPECT_EQ(Calls("CharacterSelect.SetDeleteChar").back(), "CharacterSelect.SetDeleteChar(0,0,--)");
    EXPECT_FALSE(lobby->FindCharacter(0)->deleteWaiting);
    lobby->ReceiveDeleteCharacter(21);
    EXPECT_TRUE(Called("CharacterSelect.DeleteCharInfo(0)"));
    EXPECT_TRUE(lobby->GetCharacters().empty());
}

TEST_F(Lobby, PasswordRequestsWithoutAKeyAreNotSent) {
    QelGameLobby* lobby = EnterLogin();
    Record r;
    r.password = 1;
    lobby->AddCharacter(View(CharacterRecord(r)));
    lobby->GotoSelectChar();
    ASSERT_NE(lobby->FindCharacter(-1), nullptr);
    EXPECT_FALSE(lobby->HasPasswordKey());
    windows.shown.clear();
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_SetCharPassword", "abc@abc");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_ChangeCharPassword", "old@new@new");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharPassword_Clear", "abc");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_CharDelCancel", "abc");
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_SetCharPassword", "abc@abd");
    EXPECT_EQ(windows.shown, (std::vector<std::string>{"IDS_LOBBY_CHAR_SET_PASSWORD_FAILED",
                                                        "IDS_LOBBY_CHAR_CHANGE_PASSWORD_FAILED",
                                                        "IDS_LOBBY_CHAR_DELETE_PASSWORD_FAILED", "IDS_LOBBY_ERR_UNKNOWN",
                                                        "IDS_LOBBY_CHAR_PASSWORD_DIFFERENT"}));
    EXPECT_EQ(Containing(Log(), "no key for the character password: not sent").size(), 4u);
    // Each message gives selection back when it closes.
    windows.Press(0);
    EXPECT_TRUE(lobby->IsSelectionEnabled());
}

TEST_F(Lobby, TheGameStartReachesStepSixWithAndWithoutTheFader) {
    for (bool withFader : {false, true}) {
        QelGameLobby* lobby = EnterLogin();
        if (!withFader) {
            if (QelDirectObject* fader = game->GetDirectMgr()->Find(QelVolumeFader::kName)) fader->Stop();
        }
        Record r;
        lobby->AddCharacter(View(CharacterRecord(r)));
        lobby->GotoSelectChar();
        lobby->OnGameStartAccepted(r.id);
        EXPECT_EQ(lobby->GetStep(), QelGameLobby::kStepGameStart);
        EXPECT_EQ(lobby->GetCharacterMovie(), nullptr) << "the select screen closed";
        // The character information is asked for once the fade (if any) has ended.
        for (int i = 0; i < 100 && !lobby->IsStartRequested(); ++i) {
            clock.Advance(10);
            game->Frame();
        }
        EXPECT_TRUE(lobby->IsStartRequested()) << withFader;
        EXPECT_FALSE(Containing(Log(), "[Clt Net] Request PC Info").empty());
        game->SetNextGameFlow(QelGame::kFlowNone);
    }
}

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
    EXPECT_EQ(preview->GetPlayerMode(), QelGameLobby::kLobbyCharacterKind);
    EXPECT_EQ(preview->m_NetKey, 21u);
    EXPECT_EQ(preview->m_strName, u"Hero");
    EXPECT_EQ(preview->m_nListSlot, 0);
    EXPECT_EQ(preview->m_nLevel, 30);
    EXPECT_EQ(preview->m_bLobbyCharacter, 1);
    EXPECT_EQ(preview->m_pCustomize->GetHeightIndex(), 10) << "clamped";
    QelNode* node = scene->GetRoot()->FindChildNode(u"Hero_21");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, static_cast<QelNode*>(preview->GetCharNode()));
    EXPECT_FLOAT_EQ(node->GetPosition().x, 866.1f);
    EXPECT_FLOAT_EQ(node->GetPosition().z, 603.2f);
    EXPECT_FLOAT_EQ(lobby->GetCameraBase().x, 850.2f);

    // Another selection shows that character; the old one leaves the scene. The same
    // selection again is refused.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "1"));
    EXPECT_FALSE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "1"));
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
}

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

TEST_F(Lobby, ServerErrorsShowTheirTexts) {
    QelGameLobby* lobby = EnterLogin();
    lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", "acct&pw");
    struct Case {
        uint32_t code;
        std::string text;
    };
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
    g_spGuiWindowMgr = nullptr;
    game->ConfirmLobbyQuit();
    EXPECT_TRUE(game->m_bGameCleared);
    EXPECT_FALSE(Containing(Log(), "the quit confirmation cannot be shown; quitting").empty());
    g_spGuiWindowMgr = &windows;
}

TEST_F(Lobby, HostilePacketsAndCommandsInEveryStep) {
    QelGameLobby* lobby = EnterLogin();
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
            for (size_t cut = 0; cut <= packet.size(); cut += 7)
                feed(Bytes(packet.begin(), packet.begin() + cut), packet);
            Bytes flipped = packet;
            for (int i = 0; i < 8; ++i) flipped[4 + random() % (flipped.size() - 4)] ^= uint8_t(1u << (random() % 8));
            feed(flipped, packet);
        }
        for (const char* command : commands)
            for (const std::string& argument : hostile) lobby->OnActionScriptCallback(nullptr, command, argument.c_str());
        EXPECT_FALSE(lobby->OnActionScriptCallback(nullptr, "", "x"));
        lobby->SetStep(round == 0 ? QelGameLobby::kStepServer : QelGameLobby::kStepCharacter);
    }
}

// The lobby against the demo's scripted login and zone servers (lobby-demo.script up to the
// character list), then the zone server's end of this test: a password change of the second
// character encrypted with the key the server sent, and the game start of the first.
// Disabled until finished: the login and the server list reach the lobby, but the wait for the
// server list's calls on the tests' recording movie does not end (the server then times out
// waiting for the server choice).
TEST_F(Lobby, DISABLED_TheDemoRoadAgainstTheScriptedServers) {
    std::ifstream file(testsupport::ProgramFolder() / "testserver-scripts" / "lobby-demo.script");
    std::stringstream text;
    text << file.rdbuf();
    std::string script = text.str();
    const size_t cut = script.find("# The game start with Hero");
    ASSERT_NE(cut, std::string::npos);
    script = script.substr(0, cut) +
             "expect-rsa 51 44 4 128 oldpw 132 128 newpw\\0\\0\n"
             "send 51 45 01000000\n"
             "expect 51 31 e9030000" +
             std::string(256, '0') +
             "\n"
             "send 51 32 00e9030000\n"
             "expect-closed\n";
    std::unique_ptr<TestServerRun> run;
    std::string error;
    ASSERT_TRUE(TestServerRun::Parse(script, &run, &error)) << error;
    ASSERT_TRUE(run->Start());
    const auto runUntil = [&](const std::function<bool()>& done) {
        return testsupport::PollUntil(
            [&] {
                game->RunLogic();
                return done();
            },
            [] {}, std::chrono::milliseconds(60000));
    };

    QelGameLobby* lobby = EnterLogin();
    properties->serverAddress = u"127.0.0.1";
    properties->serverPort = run->Find("login")->Port();
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_Login_Okbutton", "demo&demo"));
    ASSERT_TRUE(runUntil([&] { return lobby->GetStep() == QelGameLobby::kStepServer && lobby->GetServers().size() == 3; }))
        << run->Failure();
    ASSERT_TRUE(runUntil([&] { return !Calls("ServerList.DrawServer").empty(); })) << run->Failure();
    // The open servers reach the list with their load levels; the closed one does not.
    const std::vector<std::string> servers = Calls("ServerList.SetServer");
    ASSERT_EQ(servers.size(), 2u) << ::testing::PrintToString(calls);
    EXPECT_NE(servers[0].find("Aster"), std::string::npos);
    EXPECT_NE(servers[1].find("Brine"), std::string::npos);
    EXPECT_EQ(lobby->GetServers().at(1).languageTag, 2);
    EXPECT_FALSE(lobby->GetServers().at(3).open);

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
    EXPECT_TRUE(mira->deleteWaiting);
    EXPECT_EQ(mira->deleteMinutes, 90);
    EXPECT_EQ(mira->passwordSet, 1);

    // The change: the old password without its zero, the new one with two, each in its own
    // block that the server decrypts with its key.
    windows.shown.clear();
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "1"));
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_CharacterCreate_ChangeCharPassword",
                                              "oldpw@newpw@newpw"));
    ASSERT_TRUE(runUntil([&] { return !windows.shown.empty(); })) << run->Failure();
    EXPECT_EQ(windows.shown, std::vector<std::string>{"IDS_LOBBY_CHAR_CHANGE_PASSWORD_SUCCESS"});
    windows.Press(0);

    // The game start of the first character: its id and 128 zero bytes; the refusal leaves
    // the selection open again.
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_Lobby_SelectCharacter_SelectButton", "0"));
    EXPECT_TRUE(lobby->OnActionScriptCallback(nullptr, "msg_GameStart_ButtonDown", ""));
    ScriptedTestServer& zone = *run->Find("zoneA");
    ASSERT_TRUE(runUntil([&] {
        for (const TestServerPacket& p : zone.Received())
            if (p.category == 51 && p.subId == 31) return true;
        return false;
    })) << run->Failure();
    ASSERT_TRUE(runUntil([&] { return !lobby->m_bSelectionSent; })) << run->Failure();
    game->DisconnectToMainServer(false);
    EXPECT_TRUE(run->Wait(60000));
    EXPECT_TRUE(run->Passed()) << run->Failure();
}

}  // namespace
