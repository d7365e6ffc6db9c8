/*
 * Drives the client's network objects against a server and prints what happens, one line per
 * event. ParseArgs turns the command line into Options. Run points the flow table at probe
 * lobbies, and at a probe zone without a client folder. It installs a window manager and monitors
 * that print lines and update the RunState reached through g_run. It builds a bare game with
 * settings in a temporary folder, or the real game on a client folder. Drive then ticks it until
 * the --until step, a refusal, a failure, a lost connection or a stall, and Run restores every
 * global it changed.
 */
#include "netprobe/NetProbe.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <system_error>

#include "common/crypto/QeCipher.h"
#include "common/crypto/QeCipherKeyTable.h"
#include "common/crypto/RsaCrypter.h"
#include "common/crypto/RsaKey.h"
#include "common/network/QeKeyStream.h"
#include "common/vdisk/MoDataFile.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelCharBaseData.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltNetMonitor.h"
#include "game/network/QelCltSockEvt.h"
#include "game/network/QelGameStartRequest.h"
#include "game/network/QelHandshakeWatch.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelLobbyAccess.h"
#include "game/shell/QelMainWindow.h"
#include "game/shell/QelZoneLoadControl.h"
#include "game/zone/QelGameZone.h"
#include "netprobe/ClientFolderGame.h"
#include "netprobe/PlayerLook.h"
#include "netprobe/NetProbeOutput.h"
#include "platform/render/GlDevice.h"
#include "platform/render/RecordingBackend.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolPng.h"

namespace netprobe {

const char kUsage[] =
    "usage: netprobe --server HOST:PORT (--account NAME --password TEXT | --pc-auth) [--server-id N]\n"
    "                [--character ID] [--char-password TEXT] [--until server-list|char-list|zone|started|exited]\n"
    "                [--cipher NAME] [--socket-key-table FILE] [--cipher-table FILE] [--start-request CAT/SUB]\n"
    "                [--language N] [--wait-ms N] [--stay-ms N] [--client-folder DIR [--png FILE]]\n"
    "Runs the client's network objects against the server and prints one line per event; the\n"
    "last line is \"result ok STEP\" or \"result error TEXT\".\n"
    "--client-folder DIR makes the game on a client folder as the client does, with the real\n"
    "game zone as flow 4; its lines: move, move-failed, loading, progress, mount, unmount, fade,\n"
    "notice, zone ready|loaded|started|leave|destroyed, and after each zone loaded the local\n"
    "player's place: player x= y= z= facing= (the yaw in radians); once the zone has built the local\n"
    "player, the folder's player_look.txt (demobuild writes the demo character's) gives its parts\n"
    "their meshes: player look parts=N weapons=M. --until also takes loaded (the first\n"
    "zone loaded) and moved (a later move loaded, faded in, started again and answered).\n"
    "--png FILE writes the last frame drawn (OpenGL only).\n"
    "exit codes: 0 the --until step was reached, 1 the server refused before it, 2 the run ended\n"
    "otherwise before it (a zone move that finds no zone row included), 3 bad arguments, an\n"
    "unreadable table file, a client folder the start-up cannot use or --png without OpenGL\n";

// The same names serve the parsing of --until and the "ok NAME" result line; a value outside the
// list gives an empty name.
const char* StepName(Step step) {
    switch (step) {
    case Step::ServerList: return "server-list";
    case Step::CharList: return "char-list";
    case Step::Zone: return "zone";
    case Step::Started: return "started";
    case Step::Exited: return "exited";
    case Step::Loaded: return "loaded";
    case Step::Moved: return "moved";
    }
    return "";
}

namespace {

// Whole unsigned decimal text only: from_chars rejects a sign or leading space, the end check
// rejects trailing text, and max bounds the value. So "65535" passes with max 65535, while
// "65536", "8x" and "" fail; out keeps its value on failure.
bool Number(const std::string& text, uint64_t max, uint64_t* out) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > max) return false;
    *out = v;
    return true;
}

// The file must hold exactly size bytes; a readable file of any other size is an error naming both
// sizes.
bool ReadTable(const std::string& path, size_t size, std::vector<uint8_t>* out, std::string* error) {
    if (!toolfiles::ReadWholeFile(path, out)) {
        *error = path + ": " + toolfiles::WhyUnreadable(path);
        return false;
    }
    if (out->size() != size) {
        *error = path + ": " + std::to_string(out->size()) + " bytes, not " + std::to_string(size);
        return false;
    }
    return true;
}

}  // namespace

// Options are built in a local and moved out only on success, so a failure leaves *options
// unchanged. A flag given twice keeps its last value, and only --pc-auth takes no value.
bool ParseArgs(const std::vector<std::string>& args, Options* options, std::string* error) {
    Options o;
    bool haveServer = false, haveAccount = false, havePassword = false;
    std::string socketTable, cipherTable;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--pc-auth") {
            o.pcAuth = true;
            continue;
        }
        static const char* const kValued[] = {"--server",     "--account",          "--password",      "--server-id",
                                              "--character",  "--char-password",    "--until",         "--cipher",
                                              "--socket-key-table", "--cipher-table", "--start-request", "--language",
                                              "--wait-ms",    "--stay-ms",          "--client-folder", "--png"};
        bool known = false;
        for (const char* k : kValued) known = known || flag == k;
        if (!known) {
            *error = "unknown argument " + flag;
            return false;
        }
        if (i + 1 >= args.size()) {
            *error = flag + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like, so "--account --pc-auth"
        // names the account "--pc-auth".
        const std::string value = args[++i];
        uint64_t n = 0;
        if (flag == "--server") {
            // The port follows the last colon and must be 1 to 65535; text without a colon is
            // rejected.
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || !Number(value.substr(colon + 1), 65535, &n) || n == 0) {
                *error = "bad --server " + value;
                return false;
            }
            o.host = value.substr(0, colon);
            uint32_t parts = 0;
            // A dotted IPv4 address: four numbers of at most 255.
            size_t at = 0;
            for (; parts < 4; ++parts) {
                const size_t dot = o.host.find('.', at);
                const std::string part = o.host.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
                uint64_t p = 0;
                // An empty part, as in "1..2.3", fails Number and ends the loop early.
                if (part.size() > 3 || !Number(part, 255, &p)) break;
                if (dot == std::string::npos) {
                    ++parts;
                    at = o.host.size();
                    break;
                }
                at = dot + 1;
            }
            if (parts != 4 || at != o.host.size()) {
                *error = "bad --server " + value;
                return false;
            }
            o.port = uint16_t(n);
            haveServer = true;
        } else if (flag == "--account") {
            o.account = plat::Utf8ToUtf16(value).value_or(std::u16string());
            haveAccount = true;
        } else if (flag == "--password") {
            o.password = plat::Utf8ToUtf16(value).value_or(std::u16string());
            havePassword = true;
        } else if (flag == "--server-id" || flag == "--character" || flag == "--language" || flag == "--wait-ms" ||
                   flag == "--stay-ms") {
            // --language is limited to 0..255, the other numbers to 32 bits.
            if (!Number(value, flag == "--language" ? 255 : 0xFFFFFFFFu, &n)) {
                *error = "bad " + flag + " " + value;
                return false;
            }
            if (flag == "--server-id") o.haveServerId = true, o.serverId = uint32_t(n);
            if (flag == "--character") o.haveCharacter = true, o.character = uint32_t(n);
            if (flag == "--language") o.haveLanguage = true, o.language = int32_t(n);
            if (flag == "--wait-ms") o.waitMs = uint32_t(n);
            if (flag == "--stay-ms") o.stayMs = uint32_t(n);
        } else if (flag == "--char-password") {
            o.charPassword = value;
        } else if (flag == "--until") {
            bool found = false;
            // A value matches at most one name exactly; anything else, a different case included,
            // is rejected below.
            for (Step s : {Step::ServerList, Step::CharList, Step::Zone, Step::Started, Step::Exited, Step::Loaded,
                           Step::Moved})
                if (value == StepName(s)) o.until = s, found = true;
            if (!found) {
                *error = "bad --until " + value;
                return false;
            }
        } else if (flag == "--cipher") {
            o.cipher = value;
        } else if (flag == "--client-folder") {
            o.clientFolder = value;
        } else if (flag == "--png") {
            o.png = value;
        } else if (flag == "--socket-key-table") {
            socketTable = value;
        } else if (flag == "--cipher-table") {
            cipherTable = value;
        } else if (flag == "--start-request") {
            const size_t slash = value.find('/');
            uint64_t c = 0, s = 0;
            // Both numbers, before and after the slash, must be 0..255.
            if (slash == std::string::npos || !Number(value.substr(0, slash), 255, &c) ||
                !Number(value.substr(slash + 1), 255, &s)) {
                *error = "bad --start-request " + value;
                return false;
            }
            // Another request the connection watches keeps its own answers.
            const bool own = c == QelGameStartRequest::kCategory && s == QelGameStartRequest::kSubId;
            // The game-start request's own numbers are always accepted; any other pair the
            // handshake watch already covers is refused.
            if (!own && QelHandshakeWatch::IsWatched({uint8_t(c), uint8_t(s)})) {
                *error = "bad --start-request " + value + ": the connection watches that request already";
                return false;
            }
            o.startCategory = uint8_t(c);
            o.startSubId = uint8_t(s);
        }
    }
    if (!haveServer) {
        *error = "--server is missing";
        return false;
    }
    // With --pc-auth neither --account nor --password may appear; without it both must.
    if (o.pcAuth == (haveAccount || havePassword) || (!o.pcAuth && !(haveAccount && havePassword))) {
        *error = "give either --account and --password, or --pc-auth";
        return false;
    }
    if (!o.png.empty() && o.clientFolder.empty()) {
        *error = "--png needs --client-folder";
        return false;
    }
    // These two steps come from the real zone, which only a client folder has.
    if ((o.until == Step::Loaded || o.until == Step::Moved) && o.clientFolder.empty()) {
        *error = std::string("--until ") + StepName(o.until) + " needs --client-folder";
        return false;
    }
    // Table files are read last, so a missing --server or credential is reported before any file
    // is opened.
    if (!socketTable.empty() && !ReadTable(socketTable, kQeKeyTableBytes, &o.socketKeyTable, error)) return false;
    if (!cipherTable.empty() && !ReadTable(cipherTable, kQeCipherKeyTableBytes, &o.cipherTable, error)) return false;
    *options = std::move(o);
    return true;
}

namespace {

// What the run has seen so far.
struct RunState {
    std::FILE* out = nullptr;
    const Options* options = nullptr;
    // Once set, Refuse and Fail do nothing more.
    bool reached = false;
    // Set by the first Refuse; refusal keeps that first reason.
    bool refused = false;
    std::string refusal;
    // The run cannot go on (a request that could not be sent).
    bool failed = false;
    std::string failure;
    // The road's marks: 51/26 dispatched, started (its 51/3 sent), the logout asked for,
    // the agreement (2/20) dispatched, a dialog shown since.
    bool startDispatched = false;
    bool started = false;
    bool logoutAsked = false;
    bool agreed = false;
    bool dialogSinceAgreement = false;
    // A later move's road after the start: loaded, faded in, its 51/25 and 51/3 sent, the
    // server's 51/26 dispatched, and that answered with 51/3.
    int moveStep = 0;
    // The real zone's tick has moved its game clock (printed once).
    bool ticking = false;
    // The client folder's look for the local player, and the model node it was last given to
    // (each zone builds the player again on a node of its own).
    std::optional<charw::PlayerLook> look;
    const QelSceneNode* lookGivenTo = nullptr;
    // When the run last reached a step of the road it had not reached before: --wait-ms
    // counts from there, whatever else the server sends meanwhile.
    uint32_t lastProgress = 0;
    // One bit per Step at 1 << its value, so lastProgress moves only the first time each step is
    // reached.
    uint32_t stepsSeen = 0;
    // The main connection while the game is driven, null before and after; with it null the lobby
    // sends no server selection.
    QelCltNet* net = nullptr;

    // The game's flow as last printed: a flow the probe makes prints itself as it is
    // entered, before the requests its entry sends; any other change is seen after the tick.
    int32_t flow = -1;
    // Prints only changes, so a flow a probe flow printed in its Enter is not printed again by the
    // next CheckFlow.
    void Flow(int32_t id) {
        if (id == flow) return;
        flow = id;
        Line("flow " + std::to_string(id));
    }
    void Line(const std::string& line) {
        std::fputs(line.c_str(), out);
        std::fputc('\n', out);
        // Flushed after every line so each appears as it happens.
        std::fflush(out);
    }
    void Refuse(const std::string& why) {
        // Only the first refusal counts, and none once the step was reached.
        if (refused || reached) return;
        refused = true;
        refusal = why;
    }
    void Reach(Step step) {
        // The step with value 2, for example, sets bit 4.
        const uint32_t bit = 1u << static_cast<int>(step);
        if (!(stepsSeen & bit)) {
            stepsSeen |= bit;
            lastProgress = plat::TimeGetTime();
        }
        if (step == options->until) reached = true;
    }
    void Fail(const std::string& why) {
        // A failure after a refusal or the reached step does not replace their outcome.
        if (failed || refused || reached) return;
        failed = true;
        failure = why;
    }
    // The same for the game's current flow, from a tick or from inside a flow's enter; the
    // zone's flow is a step of the road.
    void CheckFlow(const QelGame& game) {
        const int32_t id = game.GetCurrentFlowId();
        if (id == flow) return;
        Flow(id);
        // A zone flow entered without the probe zone, such as the client folder's real zone,
        // reaches Step::Zone here.
        if (id == QelGame::kFlowZone) Reach(Step::Zone);
    }
};

// Points at Run's state for the whole of Run; the probe's flows, window manager and monitors reach
// the state only through it.
RunState* g_run = nullptr;

// The lobby of flows 2 and 3: it chooses the server once the list has ended, then the
// character once the character list has ended.
class ProbeLobby : public QelLobbyAccess {
public:
    // One class serves both flow 2 and flow 3; flow_ is only the number Enter prints.
    explicit ProbeLobby(int32_t flow) : flow_(flow) {}
    bool Enter() override {
        g_run->Flow(flow_);
        return true;
    }
    void Leave() override {}
    void RenderStep() override {}
    void Update() override {}
    bool OnWindowMessage(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM) override { return false; }
    void ConfirmQuit() override {}
    void SetMode(int32_t) override {}
    void SetSelectCharStep() override { Note("SetSelectCharStep"); }
    void SetCharacterListClosed() override { Note("SetCharacterListClosed"); }
    void SetEnableSelect(bool enable) override { Note(enable ? "SetEnableSelect 1" : "SetEnableSelect 0"); }
    void DisablePasswordButton() override { Note("DisablePasswordButton"); }
    // Mode 0 is used with --pc-auth, kLoginModeAccount otherwise.
    int32_t GetLoginMode() const override { return g_run->options->pcAuth ? 0 : kLoginModeAccount; }
    MoString GetAccountName() const override { return g_run->options->account; }
    MoString GetPassword() const override { return g_run->options->password; }
    bool IsLoginInProgress() const override { return loginInProgress; }
    void EnableLogin() override {
        loginInProgress = false;
        Note("EnableLogin");
    }
    void ShowNotice(const MoString& text) override { Note("ShowNotice " + Quoted(text)); }
    void ShowServerError(uint32_t code) override { Note("ShowServerError code=" + Hex32(code)); }
    void OnServerListBegin() override {
        servers.clear();
        Note("OnServerListBegin");
    }
    void ReceiveAddServerList(const QelPacketView& packet) override {
        const uint32_t id = packet.U32(4);
        // order keeps servers in first-listed order; a server's state stays 0 until an active list
        // names it.
        if (!servers.count(id)) order.push_back(id);
        servers[id];
        Note("ReceiveAddServerList " + std::to_string(id));
    }
    void ReceiveServerActiveList(const QelPacketView& packet) override {
        // The byte at offset 12 is the server's latest state; a later list overwrites it.
        servers[packet.U32(4)] = packet.U8(12);
        Note("ReceiveServerActiveList " + std::to_string(packet.U32(4)));
    }
    void GotoSelectServer() override {
        Note("GotoSelectServer");
        g_run->Reach(Step::ServerList);
        // The server list counts as reached even when a selection was already sent.
        if (selectionSent) return;
        // The lobby's rule: only a listed server whose latest state is open.
        bool chosen = false;
        uint32_t id = 0;
        for (uint32_t candidate : order) {
            if (g_run->options->haveServerId && candidate != g_run->options->serverId) continue;
            // Only state 1 counts as open, and with --server-id only that server qualifies. When
            // none qualifies nothing is sent, and the run ends at --wait-ms.
            if (servers[candidate] != 1) continue;
            id = candidate;
            chosen = true;
            break;
        }
        if (!chosen || !g_run->net) return;
        selectionSent = true;
        // Category 12, sub-id 10, with the chosen id at offset 4.
        QelRequestBuilder::Send(g_run->net, 12, 10, 12, [&](QelRequestBuilder& r) { r.U32(4, id); });
    }
    void ReceiveLastConnectServer() override { Note("ReceiveLastConnectServer"); }
    void ReceiveConnectWait(const QelPacketView&) override { Note("ReceiveConnectWait"); }
    void CloseConnectWait() override { Note("CloseConnectWait"); }
    void ClearServerSelectionSent() override {
        // Lets the next GotoSelectServer choose and send again.
        selectionSent = false;
        Note("ClearServerSelectionSent");
    }

    // The zone server's entry: the probe chooses the character once the list has ended and
    // asks for the character's information once the server accepted it.
    void OnCharListBegin() override {
        characters.clear();
        Note("OnCharListBegin");
    }
    void AddCharacter(const QelPacketView& packet) override {
        characters.push_back(packet.U32(4));
        Note("AddCharacter " + std::to_string(packet.U32(4)));
    }
    void GotoSelectChar() override {
        Note("GotoSelectChar");
        g_run->Reach(Step::CharList);
        // m_bSelectionSent limits the choice to one request; an empty list sends nothing.
        if (m_bSelectionSent || characters.empty()) return;
        const Options& o = *g_run->options;
        // A --character missing from the list sends nothing, leaving the run to end at --wait-ms.
        if (o.haveCharacter && std::find(characters.begin(), characters.end(), o.character) == characters.end()) return;
        const uint32_t id = o.haveCharacter ? o.character : characters.front();
        QelPacketSender* sender = QelPacketSender::Instance();
        const MoString password = plat::Utf8ToUtf16(o.charPassword).value_or(std::u16string());
        // The request carries the password key set up by ReceivePasswordKey; a send that fails
        // ends the run through Fail.
        if (!sender || !sender->SendGameStartRequest(id, password, &passwordKey)) {
            g_run->Fail("the game-start request could not be sent");
            return;
        }
        m_bSelectionSent = 1;
    }
    void OnGameStartAccepted(uint32_t id) override {
        Note("OnGameStartAccepted " + std::to_string(id));
        // The local character, as the lobby makes it; the selection gives it its key.
        if (QelGame* game = QelGame::Instance()) game->SetMyCharacter(std::make_unique<QelMyCharacter>(3));
        // Then asks for the character's information with 51/21.
        if (g_run->net) QelRequestBuilder::Send(g_run->net, 51, 21, 4, [](QelRequestBuilder&) {});
    }
    void ReceiveDeleteCharacter(uint32_t id) override { Note("ReceiveDeleteCharacter " + std::to_string(id)); }
    void StartDeleteWait(uint32_t id, uint16_t minutes) override {
        Note("StartDeleteWait " + std::to_string(id) + " " + std::to_string(minutes));
    }
    void ReceiveDeleteCancel(uint32_t id, bool result) override {
        Note("ReceiveDeleteCancel " + std::to_string(id) + " " + std::to_string(result ? 1 : 0));
    }
    void ReceivePenalty(const QelPacketView&) override { Note("ReceivePenalty"); }
    void ReceiveAllianceLimit(uint32_t kind, bool on) override {
        Note("ReceiveAllianceLimit " + std::to_string(kind) + " " + std::to_string(on ? 1 : 0));
    }
    void ReceiveSetPasswordResult(const QelPacketView& p) override { Note("ReceiveSetPasswordResult result=" + Hex32(p.U32(4))); }
    void ReceiveChangePasswordResult(const QelPacketView& p) override {
        Note("ReceiveChangePasswordResult result=" + Hex32(p.U32(4)));
    }
    void ReceiveClearPasswordResult(const QelPacketView& p) override {
        Note("ReceiveClearPasswordResult result=" + Hex32(p.U32(4)));
    }
    void OpenCharPassword(int32_t mode, int32_t purpose) override {
        Note("OpenCharPassword " + std::to_string(mode) + " " + std::to_string(purpose));
    }
    void ReceivePasswordKey(const uint8_t* blob, size_t bytes) override {
        passwordKey.SetCrypter(&RsaCrypter::Instance());
        passwordKey.ImportPublicKey(blob, uint32_t(bytes));
        Note("ReceivePasswordKey");
    }
    void SettingErrorMsgDlgCallBack(QelGuiMsgDlg*) override { Note("SettingErrorMsgDlgCallBack"); }

    // Public so the lobby's view of the lists is open; servers maps each id to its latest state
    // byte.
    bool loginInProgress = true;
    bool selectionSent = false;
    std::vector<uint32_t> characters;
    RsaKey passwordKey;
    std::map<uint32_t, uint8_t> servers;
    std::vector<uint32_t> order;

private:
    static void Note(const std::string& text) { g_run->Line("lobby " + text); }
    int32_t flow_;
};

// The probe's own zone of flow 4: once entered, it sends the start (51/25, then 51/3); it
// knows only the local character and loads nothing.
class ProbeZone : public QelGameZone, public QelGameZoneReactions {
public:
    // The zone answers its own reactions with the stubs below.
    ProbeZone() { m_pReactions = this; }
    bool Enter() override {
        // Printed as the flow switches, before the requests its entry sends.
        g_run->Flow(QelGame::kFlowZone);
        g_run->Reach(Step::Zone);
        // g_pGameZone is what Drive reads for the started game and its clock.
        g_pGameZone = this;
        // The start request goes out from Enter, after the flow line and the zone step.
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendStartGame();
        return true;
    }
    void Leave() override {}
    // A flat ground at height 0: the plane's y becomes the third coordinate.
    Vector3 GetGroundPos(float x, float y) override { return {x, 0.0f, y}; }
    bool MoveZone(uint32_t, const Vector3&, uint16_t, bool) override { return true; }
    void MoveZone(uint8_t) override {}
    void ReceiveStartGame() override {}
    MoString ReplaceTimeAttackZone(const MoString& name, bool) override { return name; }
    void ClearSkillListDisplay() override {}
    bool DoTargetAction(uint32_t, bool) override { return false; }
    void PlaceGroundMarker() override {}
    // Every point counts as unreachable.
    bool CanMoveTo(float, float) override { return false; }
    void SetMoveTarget(uint32_t, const Vector3&) override {}
    void SetQuestNavigation(uint32_t) override {}
    void OnQuestStateHint(uint32_t, uint16_t) override {}
    void ShowFormNpc(uint16_t) override {}
    uint32_t GetBgmSoundId() override { return 0; }
    QelQuestTalkFigure* GetQuestTalkFigure() override { return nullptr; }
    QelNpcTalkScene* GetNpcTalkScene() override { return nullptr; }
};

class ProbeDialog : public QelGuiMsgDlg {};

class ProbeChat : public QelGuiChatWindowMgr {
public:
    void AddChat(const MoString& text, int32_t chatType) override {
        g_run->Line("chat " + std::to_string(chatType) + " " + Quoted(text));
    }
    // A line a character said names its sender.
    void AddChat(uint32_t senderKey, const MoString& senderName, const MoString& text, uint8_t, uint8_t,
                 int32_t chatType, uint8_t) override {
        g_run->Line("chat " + std::to_string(chatType) + " " + Quoted(text) + " from=" + Quoted(senderName) +
                    " key=" + Hex32(senderKey));
    }
    void OpenWorldChatInput() override {}
    MoString FilterText(const MoString& text) override { return text; }
    MoString MakeItemLinkString(QelItem*) override { return MoString(); }
};

class ProbeNotice : public QelGuiNotice {
public:
    void ShowAnnouncement(const MoString& text, uint32_t colour) override {
        g_run->Line("announce " + Hex32(colour) + " " + Quoted(text));
    }
};

class ProbeWindowMgr : public QelGuiWindowMgr {
public:
    ProbeWindowMgr() {
        m_pChatWindowMgr = &chat;
        m_pNotice = &notice;
    }

    QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t) override {
        const std::string utf8 = plat::Utf16ToUtf8Lossy(text);
        g_run->Line("dialog " + Quoted(utf8));
        // Any dialog after the agreement blocks Step::Exited. A dialog starting with one of the
        // prefixes below refuses the run, yet is still printed and returned.
        if (g_run->agreed) g_run->dialogSinceAgreement = true;
        // The version and game-data mismatches refuse the connection.
        for (const char* prefix : {"[LOGIN:server] ", "[ZONE:server] ", "Server GBD V."})
            if (utf8.rfind(prefix, 0) == 0) g_run->Refuse("version or game-data mismatch");
        // The same dialog object is returned for every message.
        return &dialog;
    }
    QelGuiMsgDlg* GetMsgDlg(const MoString&) override { return nullptr; }
    void CloseMsgDlg(QelGuiMsgDlg*) override {}
    void CloseAllMsgDlg() override {}
    void CloseAllWindows() override {}
    ProbeDialog dialog;
    ProbeChat chat;
    ProbeNotice notice;
};

class ProbeMonitor : public QelCltNetMonitor {
public:
    void OnDispatch(const QelPacketView& p) override {
        g_run->Line(RecvLine(p));
        // The 32-bit value at offset 4, the result code several cases test.
        const uint32_t word = p.U32(4);
        // The key packs category and sub-id, so 51/26 is 51 << 8 | 26.
        switch (p.Category() << 8 | p.SubId()) {
        case 11 << 8 | 3: g_run->Refuse("login refused (11/3)"); break;
        case 11 << 8 | 5: g_run->Refuse("account blocked (11/5)"); break;
        case 11 << 8 | 255: g_run->Refuse("account error (11/255)"); break;
        case 12 << 8 | 255:
            // 12/255 and 51/2 refuse only with a non-zero code; 51/32 refuses when its byte at
            // offset 4 is 0.
            if (word != 0) g_run->Refuse("server list error (12/255)");
            break;
        case 51 << 8 | 2:
            if (word != 0) g_run->Refuse("join refused (51/2)");
            break;
        case 51 << 8 | 32:
            if (p.U8(4) == 0) g_run->Refuse("character refused (51/32)");
            break;
        case 51 << 8 | 255: g_run->Refuse("zone user error (51/255)"); break;
        case 2 << 8 | 255: g_run->Refuse("exit error (2/255)"); break;
        case 51 << 8 | 26:
            g_run->startDispatched = true;
            // During a move, the 51/26 that follows the move's own 51/3 turns step 5 into 6.
            if (g_run->moveStep == 5) g_run->moveStep = 6;
            break;
        case 2 << 8 | 20:
            g_run->agreed = true;
            // A new agreement clears dialogSinceAgreement, so only dialogs after the latest
            // agreement count.
            g_run->dialogSinceAgreement = false;
            break;
        default: break;
        }
    }
    void OnDrop(const QelPacketView& p, Drop reason, uint16_t minimum) override {
        // Only short drops print a line; other drop reasons stay silent.
        if (reason != Drop::Short) return;
        g_run->Line("drop " + std::to_string(p.Category()) + "/" + std::to_string(p.SubId()) + " " +
                    std::to_string(p.Length()) + " need=" + std::to_string(minimum));
    }
    void OnWatchExpired(uint8_t category, uint8_t subId, uint32_t waitedMs) override {
        g_run->Line("watch " + std::to_string(category) + "/" + std::to_string(subId) + " " + std::to_string(waitedMs));
    }
    void OnSent(const uint8_t* packet, uint16_t length) override {
        const QelPacketView view(packet, length);
        g_run->Line(SendLine(view, g_run->options->startCategory, g_run->options->startSubId));
        // The start's answer to 51/26.
        const bool ready = view.Category() == 51 && view.SubId() == 3;
        // Only the first 51/3 sent after a 51/26 marks Started; the return keeps that packet from
        // also advancing a move.
        if (g_run->startDispatched && !g_run->started && ready) {
            g_run->started = true;
            g_run->Reach(Step::Started);
            return;
        }
        // A later move's start request, its ready message, and the answer to its 51/26.
        if (g_run->moveStep == 3 && view.Category() == 51 && view.SubId() == 25) g_run->moveStep = 4;
        else if (g_run->moveStep == 4 && ready) g_run->moveStep = 5;
        else if (g_run->moveStep == 6 && ready) g_run->Reach(Step::Moved);
    }
    void OnConnect(int socketIndex, uint32_t address, uint16_t port, bool connected) override {
        g_run->Line("connect " + std::to_string(socketIndex) + " " + Dotted(address) + ":" + std::to_string(port) +
                    (connected ? " ok" : " failed"));
    }
    // A close reaches Step::Exited only after the logout was asked, the agreement 2/20 came and no
    // dialog followed it; any other close is only printed.
    void OnClosed(int socketIndex, uint32_t reason) override {
        g_run->Line("close " + std::to_string(socketIndex) + " " + std::to_string(reason));
        // The logout's end: the client's own close after the agreement, and no dialog.
        if (g_run->logoutAsked && g_run->agreed && !g_run->dialogSinceAgreement)
            g_run->Reach(Step::Exited);
    }
};

// Factories for the flow table; Run installs them and puts the previous entries back.
QelGameFlow* MakeLobby() { return new ProbeLobby(QelGame::kFlowLobby); }
QelGameFlow* MakeCharacterLobby() { return new ProbeLobby(QelGame::kFlowLobbyBack); }
QelGameFlow* MakeZone() { return new ProbeZone; }

// A folder of the run's own under the system's temporary folder, for the user data and
// options the logout saves; removed with everything in it when the run ends.
class RunFolder {
public:
    RunFolder() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::random_device random;
        // Up to 16 random names are tried, and create_directory returns false for a name that
        // exists. Made() stays false when every attempt fails or there is no temporary folder.
        for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("netprobe-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, ec) && !ec) path_ = candidate;
        }
    }
    ~RunFolder() {
        std::error_code ec;
        // Removes the folder together with whatever the logout saved in it.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    // The folder as the game names folders: rooted, with backslashes and a closing one.
    MoString GamePath() const {
        // "/tmp/netprobe-42" becomes "\\tmp\\netprobe-42\\"; a path that is not valid UTF-8 gives
        // an empty one.
        std::string native = path_.string();
        for (char& c : native)
            if (c == '/') c = '\\';
        return plat::Utf8ToUtf16(native + "\\").value_or(std::u16string());
    }

private:
    std::filesystem::path path_;
};

}  // namespace

namespace {

// A number as the lines show it: whole numbers without a fraction.
std::string Number(float v) {
    char buf[32];
    // 12.0 prints "12" and 12.5 prints "12.5". Fractions, values of 1e9 or more and non-finite
    // values go through %g with six significant digits, so 123456.7 prints "123457".
    if (v == std::floor(v) && std::fabs(v) < 1e9f)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else
        std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// The lines of the real zone's moves, loading, fades and start.
class ProbeZoneMonitor : public QelGameZoneMonitor {
public:
    void OnLoadProgress(float value, float scale) override {
        g_run->Line("progress " + Number(value) + " " + Number(scale));
    }
    void OnProgressBarMove(float percent) override {
        // The percentage is rounded to the nearest whole number.
        g_run->Line("loading " + std::to_string(std::lround(percent)));
    }
    void OnMove(uint32_t proto, const plat::d3dx::Vector3& p, uint16_t channel, bool admin) override {
        // The flow is checked first so a flow change prints before the move line.
        if (const QelGame* game = QelGame::Instance()) g_run->CheckFlow(*game);
        g_run->Line("move proto=" + Hex32(proto) + " x=" + Number(p.x) + " y=" + Number(p.y) + " z=" + Number(p.z) +
                    " channel=" + std::to_string(channel) + " admin=" + (admin ? "1" : "0"));
    }
    void OnMoveFailed(uint32_t proto) override {
        g_run->Line("move-failed proto=" + Hex32(proto));
        // A failed move ends the run, unless a step was already reached or refused.
        g_run->Fail("zone move failed");
    }
    void OnFade(int32_t mode, uint32_t durationMs) override {
        g_run->Line("fade " + std::to_string(mode) + " " + std::to_string(durationMs));
    }
    void OnNotice(int32_t notice) override { g_run->Line("notice " + std::to_string(notice)); }
    void OnReady() override {
        g_run->Line("zone ready");
        // The first ready after a move's load, step 1, advances the road to 3.
        if (g_run->moveStep == 1) g_run->moveStep = 3;
    }
    void OnLoaded(uint32_t proto) override {
        g_run->Line("zone loaded proto=" + Hex32(proto));
        // Where the move left the local player: its logical position and its facing (the
        // yaw about the up axis, radians).
        if (const QelGame* game = QelGame::Instance())
            if (QelMyCharacter* me = game->GetMyCharacter())
                g_run->Line("player x=" + Number(me->m_Position.x) + " y=" + Number(me->m_Position.y) +
                            " z=" + Number(me->m_Position.z) + " facing=" + Number(me->m_fTargetYaw));
        // Every load restarts the --wait-ms count, not only the first.
        g_run->lastProgress = plat::TimeGetTime();
        g_run->Reach(Step::Loaded);
        // Before the start this is the first zone's load; after it a move's road begins. OnLoaded
        // sets 1, OnReady turns 1 into 3, the 51/25 sent turns 3 into 4, and its 51/3 turns 4 into
        // 5. The dispatched 51/26 turns 5 into 6, and the next 51/3 sent reaches Step::Moved.
        if (g_run->started) g_run->moveStep = 1;
    }
    void OnStarted() override { g_run->Line("zone started"); }
    void OnLeave() override { g_run->Line("zone leave"); }
    void OnDestroyed() override { g_run->Line("zone destroyed"); }
};

// Takes every waiting window message through the window procedure (the loader's notices
// among them).
void PumpMessages() {
    plat::MSG m;
    // PM_REMOVE takes each message off the queue; the loop ends when none is waiting.
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        plat::TranslateMessage(&m);
        plat::DispatchMessageW(&m);
    }
}

// The game camera looks at the local player, as the zone's camera step will.
void LookAtMyCharacter(QelGame& game) {
    QelGameCamera* camera = game.GetGameCamera();
    const QelMyCharacter* me = game.GetMyCharacter();
    if (camera && me) camera->SetLookAt(me->m_Position);
}

// Once the zone has built the local player's model, its parts get the client folder's look,
// as the equipment code will give them from the character's equipment (in the background
// when the zone runs the character loader).
void GiveMyCharacterLook(QelGame& game, RunState& state) {
    QelMyCharacter* me = game.GetMyCharacter();
    // Gives the look once per model node, so a new zone's new node gets it again. Nothing happens
    // without a look file, a local character or a ready model.
    if (!state.look || !me || !me->IsModelReady() || !me->GetCharNode() || me->GetCharNode() == state.lookGivenTo)
        return;
    state.lookGivenTo = me->GetCharNode();
    const QelLibMain* engine = QelLibMain::GetInstance();
    // The last argument tells whether the engine has background loader 0.
    GivePlayerLook(*me, *state.look, engine && engine->FindBgLoader(0));
    // weapons counts the right and left weapons, so it is 0 to 2.
    state.Line("player look parts=" + std::to_string(state.look->parts.size()) +
               " weapons=" + std::to_string(int(state.look->weapon.has_value()) + int(state.look->leftWeapon.has_value())));
}

// The road from the connect to the --until step; the exit code, with the result text.
int Drive(QelGame& game, RunState& state, const Options& options, bool wholeFrames, std::string& result) {
    // Stays kExitFailed for every end except a reached or refused step.
    int code = kExitFailed;
    state.lastProgress = plat::TimeGetTime();
    const MoString host = plat::Utf8ToUtf16(options.host).value_or(std::u16string());
    if (!game.ConnectToMainServer(host, options.port)) {
        result = "connect to " + options.host + ":" + std::to_string(options.port) + " failed";
        return code;
    }
    // Nothing in this function signals the event; it serves as the pause of up to 10 ms between
    // passes.
    plat::Event tick(true, false);
    uint32_t endAt = 0;
    bool ending = false;
    for (;;) {
        // With a client folder each pass is a whole frame: messages, camera, the frame, then the
        // look. Otherwise only the game logic runs.
        if (wholeFrames) {
            PumpMessages();
            LookAtMyCharacter(game);
            game.Frame();
            GiveMyCharacterLook(game, state);
        } else {
            game.RunLogic();
        }
        state.CheckFlow(game);
        // Printed once, the first time the zone has started and its clock is non-zero.
        if (wholeFrames && !state.ticking && g_pGameZone && g_pGameZone->m_bGameStarted &&
            g_pGameZone->GetGameClock() != 0) {
            state.ticking = true;
            state.Line("zone ticking");
        }
        const uint32_t now = plat::TimeGetTime();
        // The code and result are fixed when the step is reached or refused. The loop then goes on
        // for --stay-ms so later lines still print, and a --stay-ms of 0 ends on the next check.
        if (!ending && (state.reached || state.refused)) {
            ending = true;
            endAt = now + options.stayMs;
            code = state.reached ? kExitReached : kExitRefused;
            result = state.reached ? std::string("ok ") + StepName(options.until) : state.refusal;
        }
        // A failure ends the loop at once, unless the run is already ending.
        if (!ending && state.failed) {
            result = state.failure;
            break;
        }
        // After the start, the player's logout towards the exit.
        if (!ending && state.started && options.until == Step::Exited && !state.logoutAsked) {
            // With --until exited, the logout is requested once, as soon as the start is done.
            state.logoutAsked = true;
            game.RequestLogout();
        }
        if (ending) {
            // The signed difference keeps the comparison right when the millisecond clock wraps.
            if (int32_t(now - endAt) >= 0) break;
        } else {
            QelCltSockEvt* sink = game.GetCltSockEvt();
            // The connection has gone, so the run ends with kExitFailed.
            if (!sink || !sink->GetCltNet()) {
                result = "the connection ended before " + std::string(StepName(options.until));
                break;
            }
            // --wait-ms counts from the last new step or zone load; with 10000, ten seconds
            // without either ends the run.
            if (now - state.lastProgress >= options.waitMs) {
                result = "no next step within " + std::to_string(options.waitMs) + " ms";
                break;
            }
        }
        tick.Wait(10);
    }
    return code;
}

}  // namespace

int Run(const Options& options, std::FILE* out) {
    RunState state;
    state.out = out;
    state.options = &options;
    // g_run stays valid until it is set back to null at the end of Run.
    g_run = &state;
    const bool inClientFolder = !options.clientFolder.empty();

    // Game messages print as their ids.
    ProgramSwitches& switches = GetProgramSwitches();
    const bool developerWas = switches.developerMode;
    switches.developerMode = true;
    QeCipher::SetConfiguredName(options.cipher.c_str());
    if (!options.socketKeyTable.empty()) QeUseSocketKeyTable(options.socketKeyTable.data());
    if (!options.cipherTable.empty()) QeUseCipherKeyTable(options.cipherTable.data());
    // Entries 2 to 4 are saved so the flow table is restored exactly after the run.
    const QelGame::FlowEntry saved[3] = {QelGame::GetFlowEntry(2), QelGame::GetFlowEntry(3), QelGame::GetFlowEntry(4)};
    QelGame::SetFlowEntry(2, {MakeLobby, nullptr});
    QelGame::SetFlowEntry(3, {MakeCharacterLobby, nullptr});
    // In a client folder flow 4 is the real zone of the flow table.
    if (!inClientFolder) QelGame::SetFlowEntry(4, {MakeZone, nullptr});
    ProbeWindowMgr windows;
    // The game's window-manager global is the probe's for the run.
    g_spGuiWindowMgr = &windows;
    // The start request uses the --start-request numbers until they are reset below.
    QelGameStartRequest::SetNumbers(options.startCategory, options.startSubId);
    ProbeMonitor monitor;
    ProbeZoneMonitor zoneMonitor;

    int code = kExitFailed;
    std::string result;
    std::string unusable;
    {
        // Without a client folder: the settings objects of the probe's own, the user data and
        // options the logout saves going to the run's own folder, never to the folder the
        // probe was started in.
        const RunFolder folder;
        std::optional<QelClientProperty> properties;
        std::optional<QelUserData> userData;
        std::optional<QelGameOption> gameOptions;
        std::unique_ptr<QelGame> plainGame;
        std::unique_ptr<ClientFolderGame> client;
        QelGame* game = nullptr;
        if (inClientFolder) {
            QelGameZone::SetMonitor(&zoneMonitor);
            client = std::make_unique<ClientFolderGame>();
            ClientFolderOptions made;
            made.folder = options.clientFolder;
            made.haveLanguage = options.haveLanguage;
            made.language = options.language;
            made.account = options.account;
            made.pcAuth = options.pcAuth;
            made.needGl = !options.png.empty();
            std::string badLook;
            // The look file is read before the game is made; a bad one makes the folder unusable
            // and Make is skipped.
            state.look = ReadFolderLook(options.clientFolder, &badLook);
            if (!badLook.empty()) unusable = badLook;
            // When Make fails, unusable holds the reason and game stays null, so nothing is
            // driven.
            if (unusable.empty() && client->Make(made, &unusable)) {
                game = client->Game();
                // The mounts from here on are the zone's (and the terrain's).
                if (QelVDiskMgr* disks = QelVDiskMgr::GetInstance())
                    disks->SetMountObserver([](const MoString& name, bool mounted) {
                        g_run->Line(std::string(mounted ? "mount " : "unmount ") + plat::Utf16ToUtf8Lossy(name));
                    });
            }
        } else {
            properties.emplace();
            if (options.haveLanguage) properties->textLanguage = options.language;
            properties->baseFolder = folder.GamePath();
            userData.emplace();
            if (!options.pcAuth) userData->SetAccount(properties->baseFolder, options.account);
            gameOptions.emplace();
            plainGame = std::make_unique<QelGame>();
            plainGame->CreateExcelData();
            game = plainGame.get();
        }
        if (game) {
            // Creates the main connection, attaches the monitor, then asks for the lobby flow;
            // CheckFlow prints the flow the game is in now.
            game->InitNetwork();
            game->CreateMainCltNet();
            state.net = game->GetCltNet();
            state.net->SetMonitor(&monitor);
            game->SetNextGameFlow(QelGame::kFlowLobby);
            state.CheckFlow(*game);
            // Without its temporary folder the bare game is not driven, and the run fails with
            // that reason.
            if (!inClientFolder && !folder.Made())
                result = "no temporary folder for the run's user data";
            else
                code = Drive(*game, state, options, inClientFolder, result);
            // The frame is written whatever the run's outcome.
            if (!options.png.empty()) {
                QelRender* render = QelRender::GetInstance();
                if (!render || !toolpng::WriteBackBufferPng(render->GetDevice(), options.png))
                    std::fprintf(stderr, "netprobe: cannot write %s: %s\n", options.png.c_str(),
                                 toolfiles::WhyUnwritable(options.png).c_str());
            }
            // Disconnects while the game objects still exist; state.net is cleared right after.
            game->DisconnectToMainServer(false);
            state.net = nullptr;
        }
        // Both games are destroyed inside the block, before the temporary folder is removed at its
        // end.
        client.reset();
        plainGame.reset();
        QelGameZone::SetMonitor(nullptr);
    }
    // An unusable folder or look file exits with kExitUsage, with the reason on the error stream
    // and no result line.
    if (!unusable.empty()) {
        std::fprintf(stderr, "netprobe: %s\n", unusable.c_str());
        code = kExitUsage;
    } else {
        // Only a reached step prints "result ok STEP"; refusals and failures print "result error"
        // with their reason.
        state.Line(code == kExitReached ? "result " + result : "result error " + result);
    }

    // Every global set at the start is put back: the cipher name to "rsa", developer mode to its
    // old value.
    g_spGuiWindowMgr = nullptr;
    QelGameStartRequest::SetNumbers(QelGameStartRequest::kCategory, QelGameStartRequest::kSubId);
    QelGame::SetFlowEntry(2, saved[0]);
    QelGame::SetFlowEntry(3, saved[1]);
    QelGame::SetFlowEntry(4, saved[2]);
    QeUseSocketKeyTable(nullptr);
    QeUseCipherKeyTable(nullptr);
    QeCipher::SetConfiguredName("rsa");
    switches.developerMode = developerWas;
    g_run = nullptr;
    return code;
}

}  // namespace netprobe
