/*
 * Turns channel chat and notice packets into chat window lines. OnChannelChat reads the channel
 * byte at +4 and drops the packet unless Find locates a record with that number. Channel 5 then
 * becomes a typed line plus an on-screen announcement, and every other channel becomes a sender
 * line whose chat type comes from ChatTypeOf. OnChannelMessage skips the record check and always
 * uses the notice type. Once Clear has run, every Find fails, so every channel chat is dropped
 * until a new manager exists.
 */
#include "game/network/QelMsgChannelMgr.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketView.h"
#include "game/options/QelGameOption.h"
#include "game/sound/QelGameSoundMgr.h"

QelMsgChannelMgr* g_pMsgChannelMgr = nullptr;

namespace {

// Null when the window manager is absent; both handlers then drop the packet without reading it.
QelGuiChatWindowMgr* ChatWindowMgr() { return g_spGuiWindowMgr ? g_spGuiWindowMgr->GetChatWindowMgr() : nullptr; }

// The n characters of a channel text at `offset` (n the u16 at +90): never more than the
// packet holds after the offset, nor more than the chat keeps.
MoString ChannelText(const QelPacketView& packet, size_t offset) {
    // The count at +90 is clamped before reading: a count of 5000 reads at most 1023 characters,
    // and Utf16Field still stops earlier at the packet's end or a zero.
    const size_t units = std::min<size_t>(packet.U16(QelMsgChannelMgr::kTextUnitsOffset), QelMsgChannelMgr::kMaxTextUnits);
    return packet.Utf16Field(offset, units);
}

MoString SenderName(const QelPacketView& packet) {
    // The name spans 40 characters, the 80 bytes from +10 up to +90, where the text count begins.
    return packet.Utf16Field(QelMsgChannelMgr::kSenderNameOffset, QelMsgChannelMgr::kSenderNameUnits);
}

}  // namespace

QelMsgChannelMgr::QelMsgChannelMgr() {
    m_Channels.reserve(kChannelCount);
    // Each record's number equals its position, so Find succeeds for 0 to 11 only.
    for (int32_t i = 0; i < kChannelCount; ++i) m_Channels.push_back(std::make_unique<QelMsgChannel>(i));
    g_pMsgChannelMgr = this;
}

QelMsgChannelMgr::~QelMsgChannelMgr() {
    Clear();
    // A manager constructed later keeps its own registration.
    if (g_pMsgChannelMgr == this) g_pMsgChannelMgr = nullptr;
}

void QelMsgChannelMgr::Clear() {
    QelLogPrintf(u"[QelMsgChannelMgr::Clear]");
    m_Channels.clear();
}

const QelMsgChannel* QelMsgChannelMgr::Find(uint8_t channel) const {
    for (const auto& record : m_Channels)
        if (uint8_t(record->m_nIndex) == channel) return record.get();
    return nullptr;
}

// Channel 5 is not listed and gives -1, but OnChannelChat handles it before calling here; 6 gives
// 1, and 12 or more gives -1.
int32_t QelMsgChannelMgr::ChatTypeOf(uint8_t channel) {
    switch (channel) {
    case 0:
    case 6:
    case 9:
        return 1;
    case 1:
        return 6;
    case 2:
        return 7;
    case 3:
        return 8;
    case 4:
        return 11;
    case 7:
    case 11:
        return 14;
    case 8:
        return 5;
    case 10:
        return 12;
    default:
        return -1;
    }
}

void QelMsgChannelMgr::OnChannelChat(const QelPacketView& packet) const {
    const uint8_t channel = packet.U8(kChannelOffset);
    if (!Find(channel)) return;
    QelGuiChatWindowMgr* chat = ChatWindowMgr();
    if (!chat) return;
    const MoString name = SenderName(packet);
    const MoString text = ChannelText(packet, kChatTextOffset);
    if (channel == kWorldChannel) {
        const QelGameOption* option = QelGameOption::Instance();
        if (option && option->soundEffects && g_pGameSound) g_pGameSound->PlayHelperOpenSound();
        chat->AddChat(text, kWorldChatType);
        // g_spGuiWindowMgr is non-null here, since ChatWindowMgr returned a chat manager only
        // through it; the sender name is unused on this path.
        if (QelGuiNotice* notice = g_spGuiWindowMgr->GetNotice()) notice->ShowAnnouncement(text, kWorldAnnouncementColour);
        return;
    }
    // Only bit 0 of the flags byte is passed, and the last value is 0; the byte at +94 is text
    // here.
    chat->AddChat(packet.U32(kSenderKeyOffset), name, text, packet.U8(kFlagsOffset) & 1, packet.U8(kExtraOffset),
                  ChatTypeOf(channel), 0);
}

void QelMsgChannelMgr::OnChannelMessage(const QelPacketView& packet) {
    QelGuiChatWindowMgr* chat = ChatWindowMgr();
    if (!chat) return;
    // The text starts at +95 because +94 holds the extra value passed last; the length table's
    // 94/24 row asks for those 95 bytes.
    chat->AddChat(packet.U32(kSenderKeyOffset), SenderName(packet), ChannelText(packet, kNoticeTextOffset),
                  packet.U8(kFlagsOffset) & 1, packet.U8(kExtraOffset), kNoticeChatType, packet.U8(kLastValueOffset));
}
