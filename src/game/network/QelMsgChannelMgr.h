#pragma once
// The messenger channel manager: the channel numbers the client knows (0 to 11) and the
// turn of a received channel message (category 94) into a chat line of its channel's chat
// type. Channels travel on the game connection; there is no messenger connection of its
// own. One object, embedded in the game object; its constructor makes it g_pMsgChannelMgr
// and its destructor clears that again.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"

class QelPacketView;

// One channel record; only its number is used.
class QelMsgChannel {
public:
    explicit QelMsgChannel(int32_t index) : m_nIndex(index) {}
    virtual ~QelMsgChannel() = default;

    int32_t m_nIndex;
    uint32_t m_nValue = 0;
    MoString m_Name;
};

class QelMsgChannelMgr {
public:
    static constexpr int32_t kChannelCount = 12;
    // The world message: a chat line of its own type and an announcement.
    static constexpr uint8_t kWorldChannel = 5;
    static constexpr int32_t kWorldChatType = 10;
    static constexpr uint32_t kWorldAnnouncementColour = 0xFFFFFF00;
    // The chat type of a notice message.
    static constexpr int32_t kNoticeChatType = 11;
    // A channel text keeps at most this many characters.
    static constexpr size_t kMaxTextUnits = 1023;
    static constexpr size_t kSenderNameUnits = 40;

    // Message fields (offsets from the packet's first byte).
    static constexpr size_t kChannelOffset = 4;
    static constexpr size_t kSenderKeyOffset = 6;
    static constexpr size_t kSenderNameOffset = 10;
    static constexpr size_t kTextUnitsOffset = 90;
    static constexpr size_t kFlagsOffset = 92;
    static constexpr size_t kExtraOffset = 93;
    static constexpr size_t kLastValueOffset = 94;
    static constexpr size_t kChatTextOffset = 94;
    static constexpr size_t kNoticeTextOffset = 95;

    // Makes the twelve records, numbered 0 to 11, and becomes g_pMsgChannelMgr.
    QelMsgChannelMgr();
    // Clears the records and g_pMsgChannelMgr (when it is this one).
    ~QelMsgChannelMgr();
    QelMsgChannelMgr(const QelMsgChannelMgr&) = delete;
    QelMsgChannelMgr& operator=(const QelMsgChannelMgr&) = delete;

    // Deletes every record; logs "[QelMsgChannelMgr::Clear]".
    void Clear();

    // DPKUZ_CHANNEL_RS_CHAT (94/22): the line of a known channel, with its channel's chat
    // type; channel 5 as the world message (the helper sound with the sound option, a line
    // of type 10 and the announcement). A channel without a record drops the message.
    void OnChannelChat(const QelPacketView& packet) const;
    // DPKUZ_CHANNEL_RS_NOTICE (94/24): a line of type 11 with the bytes at +93 and +94.
    static void OnChannelMessage(const QelPacketView& packet);

    // The chat type of a channel number other than the world's; -1 for none.
    static int32_t ChatTypeOf(uint8_t channel);

    // The record of the channel number, or null.
    const QelMsgChannel* Find(uint8_t channel) const;
    size_t RecordCount() const { return m_Channels.size(); }

private:
    std::vector<std::unique_ptr<QelMsgChannel>> m_Channels;
};

// The channel manager of the game object; null without one.
extern QelMsgChannelMgr* g_pMsgChannelMgr;
