#pragma once
// The network client with recording windows and sound installed, in developer mode so that
// game messages show their ids (the tests load no base data), and the builders of chat,
// channel and invitation packets.
#include <string>
#include <vector>

#include "game/network/NetTestSupport.h"
#include "game/shell/ProgramSwitches.h"
#include "netreplay/ReplayWindows.h"

namespace nettest {

// UTF-16 characters into a payload.
inline void PutText(Bytes& b, const std::u16string& text) {
    for (const char16_t c : text) Put16(b, uint16_t(c));
}

// A text of `n` characters "a".."z" repeated.
inline std::u16string Letters(size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s += char16_t(u'a' + i % 26);
    return s;
}

// A name field of 40 characters: the name, then zeros.
inline void PutName(Bytes& b, const std::u16string& name) {
    for (size_t i = 0; i < 40; ++i) Put16(b, i < name.size() ? uint16_t(name[i]) : 0);
}

// The fields of a channel message (94/22 and 94/24).
struct ChannelMessage {
    uint8_t channel = 1;
    uint32_t key = 77;
    std::u16string name = u"Alice";
    uint16_t count = 5;  // the text length the packet states
    uint8_t flags = 1;
    uint8_t extra = 0;
    uint8_t last = 0;  // 94/24 only
    std::u16string text = u"hello";
};

// DPKUZ_CHANNEL_RS_CHAT: the text at 94.
inline Bytes ChannelChat(const ChannelMessage& m) {
    Bytes b{m.channel, 0};
    Put32(b, m.key);
    PutName(b, m.name);
    Put16(b, m.count);
    b.push_back(m.flags);
    b.push_back(m.extra);
    PutText(b, m.text);
    return MakePacket(94, 22, b);
}

// DPKUZ_CHANNEL_RS_NOTICE: the last value at 94, the text at 95.
inline Bytes ChannelNotice(const ChannelMessage& m) {
    Bytes b{0, 0};
    Put32(b, m.key);
    PutName(b, m.name);
    Put16(b, m.count);
    b.push_back(m.flags);
    b.push_back(m.extra);
    b.push_back(m.last);
    PutText(b, m.text);
    return MakePacket(94, 24, b);
}

// DPKUZ_CHANNEL_RS_WHISPER: key at 4, flag at 8, name from 9 (its 40 characters as given,
// zero-padded), the text from 89 with its zero.
inline Bytes Whisper(uint32_t key, uint8_t flag, const std::u16string& name, const std::u16string& text) {
    Bytes b;
    Put32(b, key);
    b.push_back(flag);
    PutName(b, name);
    PutText(b, text);
    Put16(b, 0);
    return MakePacket(94, 53, b);
}

// A packet whose payload is one u32 (an error code, a delay at 8 after a zero word...).
inline Bytes WithCode(uint8_t category, uint8_t subId, uint32_t code) {
    Bytes b;
    Put32(b, code);
    return MakePacket(category, subId, b);
}

class ChatTest : public NetTest {
protected:
    ChatTest() { GetProgramSwitches().developerMode = true; }
    ~ChatTest() override { GetProgramSwitches().developerMode = developer_; }

    // Dispatches one packet and answers the lines it caused.
    std::vector<std::string> Run(const Bytes& packet) {
        windows.record.lines.clear();
        windows.record.chats.clear();
        QePacket* p = NewPacket(packet);
        net.DispatchPacket(p);
        QePacket::Release(p);
        return windows.record.lines;
    }

    netreplay::RecordingWindowMgr windows;
    netreplay::InstalledWindows installed{windows};

private:
    bool developer_ = GetProgramSwitches().developerMode;
};

}  // namespace nettest
