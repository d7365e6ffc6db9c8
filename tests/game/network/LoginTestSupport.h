#pragma once
// The game object with its main connection against scripted login and zone servers: the
// tests' lobby (a recording flow), a recording window manager, base data with the texts the
// connection shows, and a chosen network adapter.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/crypto/QeCipher.h"
#include "common/crypto/QeCipherKeyTable.h"
#include "game/basedata/CbdTestSupport.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelAdapterAddress.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltSockEvt.h"
#include "game/shell/ConsoleVar.h"
#include "game/shell/QelGame.h"
#include "game/shell/ShellTestSupport.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"
#include "support/Poll.h"
#include "testserver/ScriptedTestServer.h"

namespace logintest {

using Bytes = std::vector<uint8_t>;

// The adapter of the tests: hardware address 00-1A-2B-3C-4D-5E.
constexpr uint64_t kAdapterValue = 0x5E4D3C2B1A00ull;

inline uint32_t OneAdapter(plat::IpAdapterInfo* info, uint32_t* size) {
    if (!info || *size < sizeof(plat::IpAdapterInfo)) {
        *size = sizeof(plat::IpAdapterInfo);
        return plat::kErrorBufferOverflow;
    }
    *info = {};
    info->addressLength = 6;
    const uint8_t address[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(info->address, address, 6);
    return 0;
}
inline uint32_t ZeroAdapter(plat::IpAdapterInfo* info, uint32_t* size) {
    const uint32_t r = OneAdapter(info, size);
    if (r == 0) std::memset(info->address, 0, sizeof info->address);
    return r;
}
inline uint32_t NoAdapter(plat::IpAdapterInfo*, uint32_t*) { return plat::kErrorNoData; }

inline Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes U64(uint64_t v) {
    Bytes b = U32(uint32_t(v));
    const Bytes h = U32(uint32_t(v >> 32));
    b.insert(b.end(), h.begin(), h.end());
    return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The agreement's payload: type, build, version, game data.
inline Bytes Agreement(uint8_t type, uint32_t build, uint32_t version, uint32_t gameData = 0x07041700) {
    return Cat({{type}, U32(build), U32(version), U32(gameData)});
}

// A message dialog of the tests' window manager.
class RecordingDialog : public QelGuiMsgDlg {};

class RecordingWindowMgr : public QelGuiWindowMgr {
public:
    QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t) override {
        shown.push_back(plat::Utf16ToUtf8Lossy(text));
        return &dialog;
    }
    QelGuiMsgDlg* GetMsgDlg(const MoString&) override { return nullptr; }
    void CloseMsgDlg(QelGuiMsgDlg*) override {}
    void CloseAllMsgDlg() override {}
    void CloseAllWindows() override {}
    // Closes the dialog with a button, as the player would.
    void Press(int32_t button) {
        QelGuiMsgDlg::Callback callback = std::move(dialog.m_Callback);
        dialog.m_Callback = nullptr;
        if (callback) callback(button, &dialog);
    }
    std::vector<std::string> shown;
    RecordingDialog dialog;
};

// The game messages the connection shows, each "<id>/2" in the tests' language.
inline cbdw::CbdData ConnectionTexts() {
    cbdw::CbdData file;
    for (const char16_t* id :
         {u"IDS_LOBBY_GETTING_SERVER_LIST", u"IDS_CLTNET_ERR_DIFVERSION", u"IDS_GAME_EXIT_GAME",
          u"IDS_ACCOUNT_UNLIMITED_BLOCKED_MSG", u"IDS_ERROR_EXIT_BY_DETECT_SAME_ACCOUNT_LOGIN",
          u"IDS_LOGIN_WAITTIME_LONG", u"IDS_YD_SECOND_PWD_BLOCK", u"IDS_LOBBY_ERR_UNKNOWN",
          u"IDS_CLOSED_CHAR_LIST_ERROR", u"IDS_GAME_DISCONNECT_230", u"IDS_GAME_DISCONNECT"})
        file.gameMessages.push_back(cbdtest::Keyed(id, id));
    file.gameMessages.push_back(cbdtest::Keyed(u"IDS_ACCOUNT_BLOCKED_MSG", u"blocked for %s until %d-%d-%d %d:%d"));
    return file;
}

class ConnectionTest : public cbdtest::BaseDataTest {
protected:
    ConnectionTest() {
        game.CreateExcelData();
        game.GetExcelData()->SetHelpImageProbe(nullptr);
        EXPECT_TRUE(game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(ConnectionTexts())));
        g_spGuiWindowMgr = &windows;
        QelSetAdapterListFunction(&OneAdapter);
        QeCipher::SetConfiguredName("xor");
        game.SetNextGameFlow(QelGame::kFlowLobby);
        lobby = dynamic_cast<shelltest::RecordingFlow*>(game.GetLobby());
        if (lobby) {
            lobby->account = u"user";
            lobby->password = u"secret";
            lobby->loginInProgress = true;
        }
        log.Reset();
    }
    ~ConnectionTest() override {
        g_spGuiWindowMgr = nullptr;
        QelSetAdapterListFunction(nullptr);
        QeCipher::SetConfiguredName("rsa");
        LastRecvPacketWaitTimeVar().SetInt32(10000);
    }

    // The game's text of a message id.
    std::string Text(const char16_t* id) { return plat::Utf16ToUtf8Lossy(game.GetGameMessage(id)); }
    // What the lobby was asked, without the ticks.
    std::vector<std::string> LobbyCalls() const {
        std::vector<std::string> out;
        for (const std::string& c : flows.calls)
            if (c != "update" && c != "render") out.push_back(c);
        return out;
    }
    bool LobbyWasAsked(const std::string& call) const {
        const std::vector<std::string> calls = LobbyCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Runs the game's logic step until `done`, at most `ms` of real time.
    bool RunUntil(const std::function<bool()>& done, uint32_t ms = 60000) {
        return testsupport::PollUntil(
            [&] {
                game.RunLogic();
                return done();
            },
            [] {}, std::chrono::milliseconds(ms));
    }

    shelltest::TestFlows flows;
    QelGame game;
    RecordingWindowMgr windows;
    shelltest::RecordingFlow* lobby = nullptr;
};

}  // namespace logintest
