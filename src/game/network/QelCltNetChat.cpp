// The chat category (56) and the channel category (94): server notices, the chat option
// set, channel chat and notices through the channel manager, whispers, the world-message
// input, the channel-move delay, and the errors of both.
#include <algorithm>

#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiNewChatOption.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelChatNotice.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelMsgChannelMgr.h"
#include "game/network/QelPacketView.h"

namespace {

// Category 56.
constexpr uint8_t kChatNotice = 14;     // DPKUZ_CHAT_RS_NOTICE
constexpr uint8_t kChatOption = 28;     // DPKUZ_CHAT_RS_OPTION
constexpr uint8_t kChatError = 255;     // DPKUZ_CHAT_RS_ERROR
constexpr int32_t kNoticeChatType = 17;

// Category 94.
constexpr uint8_t kChannelChat = 22;        // DPKUZ_CHANNEL_RS_CHAT
constexpr uint8_t kChannelNotice = 24;      // DPKUZ_CHANNEL_RS_NOTICE
constexpr uint8_t kWorldMessageInput = 51;  // DPKUZ_CHANNEL_RS_WORLDMSG_INPUT
constexpr uint8_t kWhisper = 53;            // DPKUZ_CHANNEL_RS_WHISPER
constexpr uint8_t kMoveDelay = 54;          // DPKUZ_CHANNEL_RS_MOVE_DELAY
constexpr uint8_t kChannelError = 255;      // DPKUZ_CHANNEL_RS_ERROR
constexpr int32_t kWhisperChatType = 12;
constexpr size_t kWhisperNameUnits = 40;

// Errors are red system lines.
constexpr int32_t kErrorChatType = 3;

struct ErrorText {
    uint32_t code;
    const char16_t* textId;
};

const ErrorText kChannelErrors[] = {
    {3, u"IDS_CHANNEL_CANNOT_WHISPER"},
    {4, u"IDS_CHANNEL_NOT_EXIST_CHAR"},
    {5, u"IDS_CHANNEL_CANNOT_WHISPER_SAME_ALLIANCE"},
    {0x80001, u"IDS_CHANNEL_NOT_EXIST_NICKNAME"},
    {0x80002, u"IDS_CHANNEL_SAME_NICKNAME"},
};

QelGuiChatWindowMgr* ChatWindowMgr() { return g_spGuiWindowMgr ? g_spGuiWindowMgr->GetChatWindowMgr() : nullptr; }

}  // namespace

bool QelCltNet::PkZChatHandle(const QelPacketView& packet) {
    switch (packet.SubId()) {
    case kChatNotice:
        if (QelGuiChatWindowMgr* chat = ChatWindowMgr()) {
            // A length byte and that many characters, not terminated; never more than the
            // packet holds.
            chat->AddChat(packet.Utf16Field(5, packet.U8(4)), kNoticeChatType);
        }
        break;
    case kChatOption:
        if (g_spGuiWindowMgr)
            if (QelGuiNewChatOption* option = g_spGuiWindowMgr->GetNewChatOption())
                option->SetOptionBits(packet.U32(4), packet.U32(8));
        break;
    case kChatError:
        if (packet.U32(4) == 1) QelChatNotice::Chat(u"IDS_CHAT_CANT_ALLI_CHATTING_BY_LOUD", kErrorChatType);
        break;
    default:
        break;
    }
    return true;
}

bool QelCltNet::PkZChannelHandle(const QelPacketView& packet) {
    switch (packet.SubId()) {
    case kChannelChat:
        if (g_pMsgChannelMgr) g_pMsgChannelMgr->OnChannelChat(packet);
        break;
    case kChannelNotice:
        QelMsgChannelMgr::OnChannelMessage(packet);
        break;
    case kWorldMessageInput:
        if (QelGuiChatWindowMgr* chat = ChatWindowMgr()) chat->OpenWorldChatInput();
        break;
    case kWhisper:
        if (QelGuiChatWindowMgr* chat = ChatWindowMgr()) {
            // The text starts at +89 whatever the name's length; the name is read within its
            // field and the text within the packet.
            chat->AddChat(packet.U32(4), packet.Utf16Field(9, kWhisperNameUnits), packet.Utf16ToEnd(89), packet.U8(8),
                          0, kWhisperChatType, 0);
        }
        break;
    case kMoveDelay:
        if (g_spGuiWindowMgr && g_spGuiWindowMgr->GetChannel())
            if (QelFlashMovie* movie = g_spGuiWindowMgr->GetMainMovie())
                movie->InvokeArgs("SetChannelMoveDelayTime", "%b,%d", true, int32_t(packet.U32(8)));
        break;
    case kChannelError: {
        const uint32_t code = packet.U32(4);
        const auto row = std::find_if(std::begin(kChannelErrors), std::end(kChannelErrors),
                                      [code](const ErrorText& e) { return e.code == code; });
        if (row == std::end(kChannelErrors))
            QelLogPrintf(u"[QelCltNet::PkZChannelHandle] Invalid Packet(dwErrorCode)");
        else
            QelChatNotice::Chat(row->textId, kErrorChatType);
        break;
    }
    default:
        QelLogPrintf(u"[QelCltNet::PkZChannelHandle] Invalid Packet");
        break;
    }
    return true;
}
