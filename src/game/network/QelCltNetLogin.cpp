// The connection order as the client's handlers see it: the greeting's agreement and the
// forward (category 1), the key change and the login request (3), the login server's
// account answers (11) and its server list (12).
#include <cstdio>
#include <vector>

#include "common/crypto/QeCipher.h"
#include "common/crypto/QeRsaCipher.h"
#include "common/gamedata/SfBDFormat.h"
#include "common/log/QelLog.h"
#include "common/machine/MachineId.h"
#include "common/network/QeSocket.h"
#include "common/thread/QelLockGuard.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelAdapterAddress.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltSockEvt.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"
#include "game/network/SendToServer.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelLobbyAccess.h"
#include "game/shell/QelWinMain.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"

namespace {

// The server type byte of the greeting's agreement. Only these two types get the protocol check
// and a follow-up request.
constexpr uint8_t kServerTypeLogin = 0;
constexpr uint8_t kServerTypeZone = 2;
// Indexes into GetProtocolVersions: record 1 is compared with a login server's versions, record 5
// with a zone server's.
constexpr size_t kLoginVersionRecord = 1;
constexpr size_t kZoneVersionRecord = 5;
// The capacity of the login request's enciphered block.
constexpr uint32_t kCipherCapacity = 1024;
// The login request's three length fields are single bytes.
constexpr size_t kMaxLengthByte = 255;
// Capacity of the machine record buffer; BuildMachineId receives it through the length and leaves
// there the length it used.
constexpr uint32_t kMachineRecordBytes = 256;
// A key change must carry at least this many key bytes, because the key indexes are read up to
// offset 8.
constexpr uint8_t kKeyChangeCountMin = 4;

// These helpers return null, 0 or an empty string when there is no game instance, so the handlers
// need no separate check of the game.
QelGame* Game() { return QelGame::Instance(); }

QelLobbyAccess* Lobby() {
    QelGame* game = Game();
    return game ? game->GetLobby() : nullptr;
}

QelCltSockEvt* Sink() {
    QelGame* game = Game();
    return game ? game->GetCltSockEvt() : nullptr;
}

// Shown as the ExitCode in the mismatch texts; 0 when there is no game.
uint32_t LastCloseReason() {
    QelGame* game = Game();
    return game ? game->m_nDisconnectReason : 0;
}

MoString GameMessage(const char16_t* id) {
    QelGame* game = Game();
    return game ? game->GetGameMessage(id) : MoString();
}

// The top byte of the version selects the nation name; any unlisted value gives DEFAULT.
const char16_t* NationName(uint32_t version) {
    switch (version >> 24) {
    case 1: return u"KOREA";
    case 2: return u"JAPAN";
    case 3: return u"CHINA";
    case 4: return u"TIWAN";
    case 5: return u"INDIA";
    default: return u"DEFAULT";
    }
}

// Example: version 0x02010300 gives Nation JAPAN, Major 1, Minor 3. The low byte of the version is
// not printed, and the build is printed as eight hex digits.
MoString VersionLine(uint32_t version, uint32_t build) {
    return plat::FormatW(u"Nation:%s, Major:%d, Minor:%d, Build:0x%08x\n", NationName(version),
                         int32_t((version >> 16) & 0xFF), int32_t((version >> 8) & 0xFF), build);
}

// Shows the mismatch through the game's disconnect message; confirming it ends the game.
void ShowMismatch(const MoString& text) {
    if (QelGame* game = Game()) game->Disconnected(text, 1);
}

// Compares the server's game data version with the client's engine constant. On a mismatch it logs
// the versions only for developer or GM games, shows the text and returns false, which makes the
// greeting handler return false.
bool GameDataVersionMatches(uint32_t serverVersion) {
    if (serverVersion == kSfBDEngineVersion) return true;
    const MoString text = plat::FormatW(u"Server GBD V.0x%x, Client GBD V.0x%x %s ExitCode %d", serverVersion,
                                        kSfBDEngineVersion, GameMessage(u"IDS_CLTNET_ERR_DIFVERSION"),
                                        int32_t(LastCloseReason()));
    const QelGame* game = Game();
    if (game && (game->m_bDeveloperFlag || game->m_bGmFlag))
        QelLogPrintf(u"[Invalid GBD: Server: %d, Client: %d", serverVersion, kSfBDEngineVersion);
    ShowMismatch(text);
    return false;
}

bool ProtocolVersionMatches(uint8_t type, uint32_t build, uint32_t version) {
    // Server types other than login and zone pass unchecked, and so does every type when there is
    // no game.
    if (type != kServerTypeLogin && type != kServerTypeZone) return true;
    QelGame* game = Game();
    if (!game) return true;
    const QelGame::ProtocolVersion expected =
        game->GetProtocolVersions()[type == kServerTypeLogin ? kLoginVersionRecord : kZoneVersionRecord];
    // Both the build and the version must equal the expected record; either difference shows the
    // two version lines.
    if (expected.build == build && expected.version == version) return true;
    MoString text = type == kServerTypeLogin ? u"[LOGIN:server] " : u"[ZONE:server] ";
    text += VersionLine(version, build);
    text += u"\n";
    // The client's line carries the login prefix for both server types.
    text += u"[LOGIN:client] ";
    text += VersionLine(expected.version, expected.build);
    ShowMismatch(plat::FormatW(u"%s, ExitCode %d", text, int32_t(LastCloseReason())));
    return false;
}

void CloseCurrent(QelCltNet& net) {
    // A connection with no socket is left as it is; otherwise the close is orderly.
    if (QeSocket* socket = net.m_pSocket.load()) socket->CloseForce(kQeCloseOrderly);
}

// The adapter value request of the login (11/20) or of the account's acceptance (11/11).
int SendAdapterValue(QelCltNet& net, uint8_t subId, bool* haveAdapter) {
    uint64_t value = 0;
    *haveAdapter = QelReadAdapterAddress(&value);
    return QelRequestBuilder::Send(&net, 11, subId, 12, [&](QelRequestBuilder& r) {
        r.U32(4, uint32_t(value));
        r.U32(8, uint32_t(value >> 32));
    });
}

// Writes two uppercase digits per byte and a terminator, so out must hold 2 × count + 1
// characters: 33 for the 16-byte digest, 13 for the 6-byte address.
void HexUpper(const uint8_t* bytes, size_t count, char* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    out[2 * count] = '\0';
}

// Sends the adapter value (11/20) first and then the enciphered credentials (11/1). The
// credentials go only when they fit and the cipher accepts them; otherwise the connection is
// closed.
void SendAccountLogin(QelCltNet& net, const QelLobbyAccess& lobby) {
    bool haveAdapter = false;
    SendAdapterValue(net, 20, &haveAdapter);

    const MoString account = lobby.GetAccountName();
    const MoString password = lobby.GetPassword();
    // The account and password are joined and each UTF-16 unit becomes two bytes, low byte first.
    // For example, a 3-character account and a 5-character password give 16 plain bytes. Only the
    // two length bytes of the request mark where the account ends.
    const MoString text = account + password;
    std::vector<uint8_t> plain(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        plain[2 * i] = uint8_t(text[i]);
        plain[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    std::vector<uint8_t> block(kCipherCapacity);
    // Starts at the capacity and is passed to Encrypt by address; its value after the call becomes
    // the block length that is sent.
    uint32_t blockBytes = kCipherCapacity;
    // The length fields are single bytes and the block must be enciphered: credentials
    // that do not fit or that the cipher refuses are never sent.
    bool fits = account.size() <= kMaxLengthByte && password.size() <= kMaxLengthByte &&
                plain.size() <= kCipherCapacity;
    bool enciphered = false;
    // Only an RSA cipher needs the server's public key (11/13) before it can encipher; other
    // cipher types are used without it.
    const bool keyMissing = dynamic_cast<QeRsaCipher*>(net.m_pCipher) && !net.m_bPublicKeyReceived;
    if (fits && net.m_pCipher && !keyMissing)
        enciphered = net.m_pCipher->Encrypt(plain.data(), uint32_t(plain.size()), block.data(), &blockBytes,
                                            kCipherCapacity);
    // The enciphered length must also fit the single byte at +4. For example, a 300-byte block is
    // not sent even though the buffer held it.
    if (enciphered && blockBytes > kMaxLengthByte) fits = false;
    if (!fits || !enciphered) {
        // The reason is chosen in check order: size first, then the missing key, and otherwise the
        // cipher's refusal.
        QelLogPrintf(u"[Clt Net] SPKUL_ACCOUNT_RQ_IDPASS not sent: %s (account %d, password %d characters)",
                     !fits       ? u"the credentials do not fit"
                     : keyMissing ? u"no public key received"
                                  : u"the cipher refused the credentials",
                     int32_t(account.size()), int32_t(password.size()));
        CloseCurrent(net);
        return;
    }
    const QelClientProperty* properties = QelClientProperty::Instance();
    // Without a client property the language byte is 0.
    const uint8_t language = properties ? uint8_t(properties->textLanguage) : 0;
    // Layout: +4 block length, +5 account length in characters, +6 password length, +7 language,
    // +8 the enciphered block; the total length is 8 plus the block.
    const int sent = QelRequestBuilder::Send(&net, 11, 1, 8 + blockBytes, [&](QelRequestBuilder& r) {
        r.U8(4, uint8_t(blockBytes));
        r.U8(5, uint8_t(account.size()));
        r.U8(6, uint8_t(password.size()));
        r.U8(7, language);
        r.Bytes(8, block.data(), blockBytes);
    });
    if (sent) QelLogPrintf(u"Send SPKUL_ACCOUNT_RQ_IDPASS\n");
}

// Builds the machine record and its 16-byte digest, then sends an 84-byte request (11/4) with the
// digest's 32 hex characters at +4 and the 6-byte address's 12 hex characters at +68. The
// terminators are not sent.
void SendPcAuthentication(QelCltNet& net) {
    uint8_t record[kMachineRecordBytes];
    uint32_t length = kMachineRecordBytes;
    // Starts zeroed; the hex text is built from whatever BuildMachineId leaves in it.
    uint8_t address[6] = {};
    BuildMachineId(record, &length, address);
    uint8_t digest[16];
    MachineIdDigest(record, length, digest);
    char computerId[33];
    HexUpper(digest, sizeof digest, computerId);
    char mac[13];
    HexUpper(address, sizeof address, mac);
    const int sent = QelRequestBuilder::Send(&net, 11, 4, 84, [&](QelRequestBuilder& r) {
        r.Bytes(4, computerId, 32);
        r.Bytes(68, mac, 12);
    });
    if (sent) QelLogPrintf(u"Send SPKUL_ACCOUNT_RQ_PCAUTH: ComputerID %S, Mac %S\n", computerId, mac);
}

}  // namespace

// Returns false only when a version check fails or, for a login server, when there is no lobby;
// every other path, including unknown sub-ids, returns true.
bool QelCltNet::PkHeloHandle(QelCltNet& net, const QelPacketView& packet) {
    switch (packet.SubId()) {
    case 20: {
        QelLogPrintf(u"[Clt Net] Received DPK_HELO_RS_AGREE\n");
        // Agreement layout: type at +4, build at +5, version at +9; the game data version at +13
        // is read only for types other than login.
        const uint8_t type = packet.U8(4);
        const uint32_t build = packet.U32(5);
        const uint32_t version = packet.U32(9);
        // A login server skips the game data check. For other types it runs before the protocol
        // check, so a game data mismatch is the one reported.
        if (type != kServerTypeLogin && !GameDataVersionMatches(packet.U32(13))) return false;
        if (!ProtocolVersionMatches(type, build, version)) return false;
        if (type == kServerTypeLogin) {
            if (!Lobby()) return false;
            QelLogPrintf(u"[Clt Net] Received DSERVER_TYPE_LOGIN\n");
            // The key change request (3/10) carries a zero word at +4; its answer is handled by
            // PkCryptHandle, which sends the login.
            QelRequestBuilder::Send(&net, 3, 10, 8, [](QelRequestBuilder& r) { r.U32(4, 0); });
            QelLogPrintf(u"[Clt Net] Send     SPK_CRYPT_RQ_CHANGE\n");
            net.m_ConnectState = 1;
        } else if (type == kServerTypeZone) {
            QelLogPrintf(u"[Clt] Connecting Zone Server");
            QelLogPrintf(u"[Clt Net] Received DSERVER_TYPE_ZONE\n");
            // The join request (51/1) has no body; its answer 51/2 is handled by PkZUserHandle.
            QelRequestBuilder::Send(&net, 51, 1, 4, [](QelRequestBuilder&) {});
            QelLogPrintf(u"[Clt Net] Send     SPKUZ_USER_RQ_JOIN\n");
            // State 3 is what makes a later forward use the zone forward socket.
            net.m_ConnectState = 3;
            QelLogPrintf(u"[Clt Net] Send request join to zone server");
        } else {
            // Unknown server types are logged and still accepted, with no request sent and no
            // state change.
            QelLogPrintf(u"[Clt Net] Undefined Packet : [Sub = %d]", type);
        }
        return true;
    }
    case 30: {
        // The connect state picks the socket: 3, set by a zone greeting, takes the zone forward
        // socket; any other state takes the login forward socket. Only the zone case marks a
        // server change on the game zone.
        const uint32_t index =
            net.m_ConnectState == 3 ? QelCltSockEvt::kZoneForwardSocket : QelCltSockEvt::kLoginForwardSocket;
        if (index == QelCltSockEvt::kZoneForwardSocket)
            if (QelGameZone* zone = g_pGameZone) zone->m_bServerChange = 1;
        net.SetForwardSocketIndex(index);
        {
            // The address, port and pending flag are written under the connection's lock, so code
            // taking the same lock sees all three together.
            QelLockGuard guard(net.Lock());
            // The forward's 32-bit address is at +4 and its 16-bit port at +8.
            net.m_ForwardAddress = packet.U32(4);
            net.m_ForwardPort = packet.U16(8);
            net.m_bForwardPending = 1;
        }
        // The reconnect happens in the close handling.
        CloseCurrent(net);
        // Counted after the close has been requested.
        ++net.m_ForwardCount;
        QelLogPrintf(u"[Clt Net] Received DPK_HELO_RS_FORWARD\n");
        return true;
    }
    default:
        QelLogPrintf(u"[Clt Net] Undefined Packet : [Main = %d] [Sub = %d]", packet.Category(), packet.SubId());
        return true;
    }
}

bool QelCltNet::CryptChangeFits(const QelPacketView& packet, uint16_t* needed) {
    // The key indexes are read at +6 and +8: the count must cover them, and the packet the
    // count.
    const uint8_t count = packet.U8(4);
    *needed = uint16_t(5 + (count < kKeyChangeCountMin ? kKeyChangeCountMin : count));
    return count >= kKeyChangeCountMin && packet.Length() >= *needed;
}

bool QelCltNet::PkCryptHandle(QelCltNet& net, const QelPacketView& packet) {
    // Only the key change answer (sub 20) is handled; other sub-ids are accepted and ignored.
    if (packet.SubId() != 20) return true;
    // Key bytes 3 and 1; the cipher keeps only the low byte of the words there.
    if (net.m_pCipher) {
        // The key indexes are set before the login request below, so that request already uses the
        // new indexes.
        net.m_pCipher->SetEncryptKeyIndex(packet.U8(8));
        net.m_pCipher->SetDecryptKeyIndex(packet.U8(6));
    }
    QelLogPrintf(u"[Clt] Connecting Login Server");
    const QelLobbyAccess* lobby = Lobby();
    // The account mode sends the credentials; any other mode, or no lobby at all, sends the PC
    // authentication instead.
    if (lobby && lobby->GetLoginMode() == QelLobbyAccess::kLoginModeAccount)
        SendAccountLogin(net, *lobby);
    else
        SendPcAuthentication(net);
    return true;
}

// Every sub-id returns true; unlisted ones are ignored.
bool QelCltNet::PkLAccountHandle(QelCltNet& net, const QelPacketView& packet) {
    QelLobbyAccess* lobby = Lobby();
    switch (packet.SubId()) {
    case 2: {
        QelLogPrintf(u"[Clt Net] Received DPKUL_ACCOUNT_RS_SUCCEED\n");
        // The login controls are enabled again once the account is accepted.
        if (lobby) lobby->EnableLogin();
        // From now on the end of the connection is the game's to report.
        if (QelCltSockEvt* sink = Sink()) sink->m_bPersistent = 0;
        bool haveAdapter = false;
        // The acceptance is answered with the adapter value (11/11), and the log line appears only
        // when it was sent and the adapter was read.
        const int sent = SendAdapterValue(net, 11, &haveAdapter);
        if (sent && haveAdapter) QelLogPrintf(u"[Clt Net] Send SPKUL_ACCOUNT_RQ_MACADDRESS\n");
        break;
    }
    case 12:
        QelLogPrintf(u"[Clt Net] Received DPKUL_ACCOUNT_RS_MACADDRESS\n");
        if (lobby) lobby->ShowNotice(GameMessage(u"IDS_LOBBY_GETTING_SERVER_LIST"));
        // The answer to the adapter value asks for the server list (12/1), whose parts
        // PkLServerHandle receives.
        QelRequestBuilder::Send(&net, 12, 1, 4, [](QelRequestBuilder&) {});
        QelLogPrintf(u"[Clt Net] Send     SPKUL_SERVER_RQ_GETLIST\n");
        QelLogPrintf(u"[Clt Net] Request to Login server for Server group list");
        break;
    case 13:
        // A blob that does not import leaves the connection without a key: the login would
        // otherwise be enciphered with whatever key an earlier connection left.
        if (net.m_pCipher && !net.m_pCipher->SetPeerPublicKey(packet.Data() + 4)) {
            net.m_bPublicKeyReceived = 0;
            QelLogPrintf(u"[Clt Net] DPKUL_ACCOUNT_RS_PUBLICKEY refused: the key does not import");
            CloseCurrent(net);
            break;
        }
        // Set only after a successful import, or without any import when the connection has no
        // cipher; SendAccountLogin checks it for an RSA cipher.
        net.m_bPublicKeyReceived = 1;
        break;
    case 3:
        QelLogPrintf(u"[Clt Net] Received DPKUL_ACCOUNT_RS_FAILED\n");
        if (lobby) {
            // The 32-bit failure code is at +4. Unlike 255, this answer also closes the
            // connection.
            lobby->ShowServerError(packet.U32(4));
            lobby->EnableLogin();
        }
        CloseCurrent(net);
        break;
    case 5: {
        // 64-bit flags at +4, of which only the low 16 bits are logged. 0x2000 is tested before
        // 0x1000, so a packet with both bits shows the term ban text.
        const uint64_t flags = packet.U64(4);
        QelLogPrintf(u"DPKUL_ACCOUNT_RS_PENALTY : %d", int32_t(flags & 0xFFFF));
        MoString text;
        if (flags & 0x2000) {
            // The reason is read within the packet; the pattern is data, so it goes through the
            // typed formatter.
            const MoString reason = packet.Utf16ToEnd(28);
            // The reason text comes first, then the five 16-bit fields at +12, +14, +18, +20 and
            // +22, in the order the message pattern takes them.
            text = plat::FormatW(plat::RuntimeFormat(GameMessage(u"IDS_ACCOUNT_BLOCKED_MSG").c_str()), reason,
                                 int32_t(packet.U16(12)), int32_t(packet.U16(14)), int32_t(packet.U16(18)),
                                 int32_t(packet.U16(20)), int32_t(packet.U16(22)));
            QelLogPrintf(u"DPKUL_ACCOUNT_RS_PENALTY : PENALTY_BAN_ACC_TERM");
        } else if (flags & 0x1000) {
            text = GameMessage(u"IDS_ACCOUNT_UNLIMITED_BLOCKED_MSG");
            QelLogPrintf(u"DPKUL_ACCOUNT_RS_PENALTY : PENALTY_BAN_ACC_PERM");
        } else {
            QelLogPrintf(u"DPKUL_ACCOUNT_RS_PENALTY : INVAILD_PENALTY_TYPE");
            // With neither ban bit set no dialog is shown.
            break;
        }
        if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ShowMsgDlg(text, 0);
        break;
    }
    case 255:
        QelLogPrintf(u"[Clt Net] Received DPKUL_ACCOUNT_RS_ERROR\n");
        if (lobby) {
            lobby->EnableLogin();
            // Same display as the failure answer, but the connection stays open.
            lobby->ShowServerError(packet.U32(4));
        }
        break;
    default:
        break;
    }
    return true;
}

// The list arrives as 2 (begin), then 3 per server and 4 for the active states, then 5 or 7, which
// both go to the server choice. Every sub-id returns true.
bool QelCltNet::PkLServerHandle(QelCltNet& net, const QelPacketView& packet) {
    QelLobbyAccess* lobby = Lobby();
    switch (packet.SubId()) {
    case 2:
        if (lobby) lobby->OnServerListBegin();
        QelLogPrintf(u"[Clt Net] Preparing server list");
        QelLogPrintf(u"[Clt Net] Received DPKUL_SERVER_RS_LISTBEGIN\n");
        break;
    case 3:
        if (lobby) lobby->ReceiveAddServerList(packet);
        // The logged server name is the UTF-16 field of 80 bytes at +8.
        QelLogPrintf(u"[Clt Net] Received DPKUL_SERVER_RS_CHILD (%s)\n", packet.Utf16Field(8, 80));
        break;
    case 4:
        if (lobby) lobby->ReceiveServerActiveList(packet);
        QelLogPrintf(u"[Clt Net] Received DPKUL_SERVER_RS_ACTIVE\n");
        break;
    case 5:
    case 7:
        QelLogPrintf(u"[Clt Net] Success to receive server list");
        if (lobby) lobby->GotoSelectServer();
        QelLogPrintf(u"[Clt Net] Received DPKUL_SERVER_RS_LISTEND\n");
        break;
    case 6:
        if (lobby) lobby->ReceiveLastConnectServer();
        break;
    case 11: {
        // The key at +4 becomes the greeting key for the next connection and is also stored under
        // the lock as the selected server.
        const uint32_t key = packet.U32(4);
        net.SetHeloKey(key);
        {
            QelLockGuard guard(net.Lock());
            net.m_SelectedServerKey = key;
        }
        QelLogPrintf(u"[Clt Net] Received DPKUL_SERVER_RS_SELECT\n");
        break;
    }
    case 12:
        if (lobby) lobby->ReceiveConnectWait(packet);
        break;
    case 14:
        if (lobby) {
            lobby->ClearServerSelectionSent();
            lobby->CloseConnectWait();
        }
        break;
    case 255:
        // A zero code shows nothing, but the error is still logged.
        if (const uint32_t code = packet.U32(4); code != 0 && lobby) lobby->ShowServerError(code);
        QelLogPrintf(u"[Clt Net] Received DPKUL_SERVER_RS_ERROR\n");
        break;
    default:
        break;
    }
    return true;
}
