/*
 * Sets up the zone handler tests on a real socket. ZoneNet starts a scripted server that accepts
 * one connection and reads until it closes, connects `wire` to it, and points the client network
 * object, the packet sender and the game at that socket. Tests either hand a built packet straight
 * to the dispatcher with Dispatch, or queue it on the connection with Arrive for the logic step
 * that Tick drives. RecordingGui stands in for the interface managers the handlers reach and
 * appends one text line per call to a shared `calls` list that tests compare. Sent closes the
 * socket, so it comes last in a test.
 */
#pragma once
// The network client's zone-entry, exit and zone-move handlers on a driven clock: the game
// object with the tests' flows (recording lobbies), the local player, a recording zone and
// interface, a connection to the scripted test server that takes every request the client
// sends, and received packets pushed into that connection as the server would send them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "game/basedata/CbdTestSupport.h"
#include "game/gui/QelGuiAutoParty.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiExitCountdown.h"
#include "game/gui/QelGuiGmMode.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiParty.h"
#include "game/gui/QelGuiRetainSystem.h"
#include "game/gui/QelGuiSkill.h"
#include "game/gui/QelGuiTimeAttackDungeonHud.h"
#include "game/gui/QelGuiTimeAttackDungeonResult.h"
#include "game/gui/QelGuiTimeAttackRank.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/NetTestSupport.h"
#include "game/network/QelPacketSender.h"
#include "platform/text/Unicode.h"
#include "game/shell/ShellTestSupport.h"
#include "testserver/ScriptedTestServer.h"

namespace zonetest {

using namespace nettest;
using shelltest::RecordingFlow;
using shelltest::TestFlows;

// Turns the game's UTF-16 text into UTF-8 so each recorded call is a plain std::string that tests
// can compare with literals.
inline std::string U8(const MoString& s) { return plat::Utf16ToUtf8Lossy(s); }

// Appends each value in list order with Put32, four bytes apiece; an empty list gives an empty
// buffer.
inline Bytes U32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (const uint32_t v : values) Put32(b, v);
    return b;
}

// A payload for a packet of `packetBytes` bytes, with fields written at packet offsets.
struct Payload {
    // Offsets below count from the packet start, whose first 4 header bytes are left out here: a
    // 12-byte packet gives 8 zero bytes. Callers pass at least 4.
    explicit Payload(size_t packetBytes) : b(packetBytes - 4, 0) {}
    Payload& U8(size_t at, uint8_t v) {
        b[at - 4] = v;
        return *this;
    }
    Payload& U16(size_t at, uint16_t v) {
        for (int i = 0; i < 2; ++i) b[at - 4 + i] = uint8_t(v >> (8 * i));
        return *this;
    }
    // Low byte first: U32(8, 0x01020304) sets b[4..7] to 04 03 02 01. The field must fit inside
    // the packet, so `at` is at least 4 and at+4 is at most packetBytes.
    Payload& U32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at - 4 + i] = uint8_t(v >> (8 * i));
        return *this;
    }
    // Copies the bytes with no terminator; bytes after the text keep their zeros from
    // construction.
    Payload& Text8(size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), b.begin() + long(at - 4));
        return *this;
    }
    // One unit every 2 bytes through U16, with no terminator: "ab" written at 20 fills offsets 20
    // and 22.
    Payload& Utf16(size_t at, std::u16string_view text) {
        for (size_t i = 0; i < text.size(); ++i) U16(at + 2 * i, text[i]);
        return *this;
    }
    Bytes b;
};

// Every interface call, in order, as one line each.
class RecordingGui : public QelGuiWindowMgr,
                     public QelGuiChatWindowMgr,
                     public QelGuiExitCountdown,
                     public QelGuiRetainSystem,
                     public QelGuiGmMode,
                     public QelGuiSkill,
                     public QelGuiParty,
                     public QelGuiTimeAttackDungeonHud,
                     public QelGuiTimeAttackRank {
public:
    class Dialog : public QelGuiMsgDlg {
    public:
        explicit Dialog(MoString text) : text(std::move(text)) {}
        MoString text;
    };
    // A separate object so its SetDungeonName records as "autoparty", apart from the "party" lines
    // that RecordingGui's own SetDungeonName writes.
    class AutoParty : public QelGuiAutoParty {
    public:
        explicit AutoParty(std::vector<std::string>& calls) : calls_(calls) {}
        void SetDungeonName(const MoString& name) override { calls_.push_back("autoparty " + U8(name)); }

    private:
        std::vector<std::string>& calls_;
    };

    // A separate object for the same reason: its Close records "result close", while
    // RecordingGui's own Close records "countdown close".
    class Result : public QelGuiTimeAttackDungeonResult {
    public:
        explicit Result(std::vector<std::string>& calls) : calls_(calls) {}
        void SetResultData(const QelPacketView&) override { calls_.push_back("result data"); }
        void AddSuccessRank(const QelPacketView&) override { calls_.push_back("result rank"); }
        void Close() override { calls_.push_back("result close"); }

    private:
        std::vector<std::string>& calls_;
    };

    // `calls` is declared before autoParty_ and result, so it is built before they bind their
    // references to it. The manager's sub-window pointers all lead back to this recorder, so every
    // call lands in one ordered list.
    RecordingGui() : autoParty_(calls), result(calls) {
        m_pChatWindowMgr = this;
        m_pExitCountdown = this;
        m_pRetain = this;
        m_pGmMode = this;
        m_pSkill = this;
        m_pParty = this;
        m_pAutoParty = &autoParty_;
        m_pTimeAttackHud = this;
        m_pTimeAttackResult = &result;
        m_pTimeAttackRank = this;
        // The global window manager points here until the destructor clears it, so only one
        // RecordingGui should be alive at a time.
        g_spGuiWindowMgr = this;
    }
    ~RecordingGui() override { g_spGuiWindowMgr = nullptr; }

    // Each dialog stays owned by `dialogs` for the recorder's lifetime, so the returned pointer
    // stays valid. GetMsgDlg returns the first dialog with matching text.
    QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t id) override {
        calls.push_back("dialog " + std::to_string(id) + " " + U8(text));
        dialogs.push_back(std::make_unique<Dialog>(text));
        return dialogs.back().get();
    }
    QelGuiMsgDlg* GetMsgDlg(const MoString& text) override {
        for (auto& d : dialogs)
            if (d->text == text) return d.get();
        return nullptr;
    }
    // Only records the call; the dialog stays in `dialogs`, so GetMsgDlg still finds it
    // afterwards. The cast assumes the pointer came from ShowMsgDlg.
    void CloseMsgDlg(QelGuiMsgDlg* dialog) override {
        calls.push_back("close dialog " + U8(static_cast<Dialog*>(dialog)->text));
    }
    void CloseAllMsgDlg() override { calls.push_back("close all dialogs"); }
    void CloseAllWindows() override { calls.push_back("close all windows"); }

    void AddChat(const MoString& text, int32_t type) override {
        calls.push_back("chat " + std::to_string(type) + " " + U8(text));
    }
    // The line keeps only the type and the text, not the sender fields, so tests can match it as
    // "said <type> <text>".
    void AddChat(uint32_t, const MoString&, const MoString& text, uint8_t, uint8_t, int32_t type, uint8_t) override {
        calls.push_back("said " + std::to_string(type) + " " + U8(text));
    }
    void OpenWorldChatInput() override { calls.push_back("world input"); }
    MoString FilterText(const MoString& text) override { return text; }
    MoString MakeItemLinkString(QelItem*) override { return MoString(); }
    void Open() override { calls.push_back("countdown open"); }
    void Close() override { calls.push_back("countdown close"); }
    // -1 until the first call, so a test can tell that no remaining time was ever set.
    void SetRemainTime(float seconds) override { remain = seconds; }
    bool IsShown() override { return retainShown; }
    void ShowSubDlg() override { calls.push_back("retain sub dialog"); }
    void Toggle(int32_t page) override { calls.push_back("retain toggle " + std::to_string(page)); }
    void DoPendingAction() override { calls.push_back("retain pending action"); }
    void Update() override { calls.push_back("gm mode update"); }
    void Refresh() override { calls.push_back("skill refresh"); }
    void SetDungeonName(const MoString& name) override { calls.push_back("party " + U8(name)); }
    void OnMoveZone(uint32_t proto) override { calls.push_back("hud move " + std::to_string(proto)); }
    void OnStatus(const QelPacketView&) override { calls.push_back("hud status"); }
    void OnJoined(const QelPacketView&) override { calls.push_back("hud joined"); }
    void ShowRewardNotice() override { calls.push_back("hud reward"); }
    void AddRank(const QelPacketView&) override { calls.push_back("rank add"); }
    void SetRankList(const QelPacketView&) override { calls.push_back("rank list"); }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<Dialog>> dialogs;
    float remain = -1.0f;
    bool retainShown = false;

private:
    AutoParty autoParty_;

public:
    Result result;
};

// Made before the game, gone after it: the game deletes its flows, which write into it.
struct FlowsFirst {
    TestFlows flows;
};

class ZoneNet : public FlowsFirst, public NetTest {
protected:
    // The switches are reset before developer mode is turned on, so nothing from an earlier test
    // remains. Start and Connect use EXPECT, so a failure is reported but the fixture carries on.
    ZoneNet() : server_(TestServerScript().Accept().ReadUntilClosed()) {
        GetProgramSwitches().Reset();
        // Game messages without base data show their ids.
        GetProgramSwitches().developerMode = true;
        EXPECT_TRUE(server_.Start());
        EXPECT_TRUE(wire.Connect(ScriptedTestServer::Address(), server_.Port()));
        net.SetSocket(&wire);
        sender.m_pCltNet = &net;
        game.SetCltNet(&net);
    }
    // The game and the network object let go of the socket before the server stops and the socket
    // closes. The switches are reset for the next test.
    ~ZoneNet() override {
        game.SetCltNet(nullptr);
        net.ClearSocket();
        server_.Stop();
        wire.CloseForce(kQeCloseOrderly);
        GetProgramSwitches().Reset();
    }

    // Hands one packet to the dispatcher as the receive loop does.
    void Dispatch(const Bytes& bytes) {
        QePacket* p = NewPacket(bytes);
        net.DispatchPacket(p);
        QePacket::Release(p);
    }
    void Dispatch(uint8_t category, uint8_t subId, const Bytes& payload = {}) {
        Dispatch(MakePacket(category, subId, payload));
    }
    // Queues a packet on the connection as the server sends it; RunLogic takes it.
    void Arrive(uint8_t category, uint8_t subId, const Bytes& payload = {}) {
        // ASSERT_TRUE inside a void helper returns only from this helper; the calling test keeps
        // running after a failed push.
        ASSERT_TRUE(stream.Push(wire, MakePacket(category, subId, payload)));
    }
    // One 10 ms tick of the frame's logic step.
    void Tick() {
        clock.Advance(10);
        game.RunLogic();
    }
    // The game's clock starts now.
    void StartClock() { game.UpdateGameTimers(); }
    void SwitchFlow(int32_t flow) { game.SetNextGameFlow(flow); }
    RecordingFlow* Lobby() { return dynamic_cast<RecordingFlow*>(game.GetLobby()); }
    std::vector<std::string>& LobbyCalls() { return flows.calls; }

    // Every request the server received, in order, once the client closes.
    std::vector<Bytes> Sent() {
        // Closing `wire` first ends the server's read-until-closed script. The wait gives it up to
        // 60 s to finish. After this the connection is gone, so call it once, at the end.
        wire.Close();
        EXPECT_TRUE(server_.Wait(60000));
        EXPECT_TRUE(server_.Passed()) << server_.Failure();
        std::vector<Bytes> out;
        for (const TestServerPacket& p : server_.Received()) out.push_back(p.bytes);
        return out;
    }
    // The category/sub-id of each request sent.
    std::vector<std::string> SentIds() {
        std::vector<std::string> ids;
        // Bytes 0 and 1 hold the length, so 2 and 3 are the category and the sub-id, giving
        // entries such as "51/24".
        for (const Bytes& b : Sent()) ids.push_back(std::to_string(b[2]) + "/" + std::to_string(b[3]));
        return ids;
    }

    QeSocket wire;
    QelPacketSender sender;
    RecordingGui gui;

private:
    ScriptedTestServer server_;
};

}  // namespace zonetest
