// The chat (56) and channel (94) categories through the dispatcher: notices, the option
// set, whispers, the world-message input, the channel-move delay, the error tables, and
// unknown sub-ids.
#include <gtest/gtest.h>

#include "game/network/ChatTestSupport.h"

namespace {

using namespace nettest;
using Lines = std::vector<std::string>;

// Adds nothing to ChatTest; it exists to give these tests their own fixture name.
class ChatCategories : public ChatTest {};

TEST_F(ChatCategories, TheThreeCategoriesHaveTheirHandlers) {
    // Category 4 is checked with the two chat categories and must have a handler as well.
    for (const uint8_t category : {4, 56, 94}) EXPECT_NE(net.GetCategoryHandler(category), nullptr) << int(category);
}

// 56/14: a length byte and that many characters.
Bytes Notice(uint8_t count, const std::u16string& text) {
    // The count byte is written independently of the text, so a test can state a length longer or
    // shorter than the characters carried.
    Bytes b{count};
    PutText(b, text);
    return MakePacket(56, 14, b);
}

// The count limits the line, and so does the packet's end: a count of 255 over 10 carried letters
// shows those 10, and a count of 0 shows an empty line. Every notice is type 17 and is not marked
// as said.
TEST_F(ChatCategories, AServerNoticeIsAGreenLineOfItsStatedLengthWithinThePacket) {
    struct Case {
        uint8_t count;
        std::u16string carried;
        std::u16string shown;
    };
    const Case cases[] = {
        {0, u"", u""},                         // an empty line
        {0, u"ignored", u""},
        {5, u"Hello", u"Hello"},
        {3, u"Hello", u"Hel"},
        {255, Letters(255), Letters(255)},     // the whole text
        {255, Letters(10), Letters(10)},       // the packet holds 10
    };
    for (const Case& c : cases) {
        const Lines lines = Run(Notice(c.count, c.carried));
        ASSERT_EQ(lines.size(), 1u) << int(c.count);
        EXPECT_EQ(windows.record.chats.at(0).chatType, 17);
        EXPECT_EQ(windows.record.chats.at(0).text, c.shown) << int(c.count);
        EXPECT_FALSE(windows.record.chats.at(0).said);
    }
    // The recorded line shows type 17 and the quoted text, and with no chat window manager nothing
    // is shown at all.
    EXPECT_EQ(Run(Notice(2, u"Hi")), Lines{"chat 17 \"Hi\""});
    windows.m_pChatWindowMgr = nullptr;
    EXPECT_TRUE(Run(Notice(2, u"Hi")).empty());
}

TEST_F(ChatCategories, TheOptionBitsGoToTheChatOptionWindowLowThenHigh) {
    Bytes b;
    // The first u32 of the payload is the low option word and the second the high one, and they
    // reach the window in that order.
    Put32(b, 0x00010001);
    Put32(b, 0x80000000);
    EXPECT_EQ(Run(MakePacket(56, 28, b)), Lines{"chatoption 0x00010001 0x80000000"});
    windows.m_pNewChatOption = nullptr;
    EXPECT_TRUE(Run(MakePacket(56, 28, b)).empty());
}

TEST_F(ChatCategories, ChatErrorOneIsARedLineAndOtherCodesShowNothing) {
    EXPECT_EQ(Run(WithCode(56, 255, 1)), Lines{"chat 3 \"IDS_CHAT_CANT_ALLI_CHATTING_BY_LOUD\""});
    EXPECT_TRUE(Run(WithCode(56, 255, 2)).empty());
    EXPECT_TRUE(Run(WithCode(56, 255, 0)).empty());
    // Other sub-ids of 56 are ignored silently.
    EXPECT_TRUE(Run(WithCode(56, 15, 1)).empty());
    EXPECT_FALSE(log.Has("Invalid"));
}

// Codes 3 to 5 and 0x80001 to 0x80002 map to red lines. Any other code, 0 and 0x80003 included,
// shows nothing and logs the error-code line.
TEST_F(ChatCategories, ChannelErrorsAreRedLinesAndAnUnknownCodeIsLoggedOnly) {
    struct Case {
        uint32_t code;
        const char* textId;  // null: nothing shown, the log line
    };
    const Case cases[] = {
        {3, "IDS_CHANNEL_CANNOT_WHISPER"},
        {4, "IDS_CHANNEL_NOT_EXIST_CHAR"},
        {5, "IDS_CHANNEL_CANNOT_WHISPER_SAME_ALLIANCE"},
        {0x80001, "IDS_CHANNEL_NOT_EXIST_NICKNAME"},
        {0x80002, "IDS_CHANNEL_SAME_NICKNAME"},
        {6, nullptr},
        {0, nullptr},
        {0x80003, nullptr},
    };
    for (const Case& c : cases) {
        log.Reset();
        const Lines lines = Run(WithCode(94, 255, c.code));
        if (c.textId) {
            EXPECT_EQ(lines, Lines{std::string("chat 3 \"") + c.textId + "\""}) << c.code;
            EXPECT_FALSE(log.Has("Invalid Packet")) << c.code;
        } else {
            EXPECT_TRUE(lines.empty()) << c.code;
            EXPECT_TRUE(log.Has("[QelCltNet::PkZChannelHandle] Invalid Packet(dwErrorCode)")) << c.code;
        }
    }
}

// Unknown sub-ids log the plain invalid-packet line without the error-code suffix. A 94/22 with 89
// payload bytes is 93 long, one short of 94, and is dropped before the channel handler runs.
TEST_F(ChatCategories, AnUnknownChannelSubIdIsLoggedAndAShortPacketIsDroppedBeforeIt) {
    for (const uint8_t subId : {0, 23, 52, 254}) {
        log.Reset();
        EXPECT_TRUE(Run(WithCode(94, subId, 1)).empty());
        EXPECT_TRUE(log.Has("[QelCltNet::PkZChannelHandle] Invalid Packet")) << int(subId);
        EXPECT_FALSE(log.Has("Invalid Packet(")) << int(subId);
    }
    log.Reset();
    EXPECT_TRUE(Run(MakePacket(94, 22, Bytes(89, 1))).empty());
    EXPECT_TRUE(log.Has("[Clt Net] Dropped short packet [Main = 94] [Sub = 22] length 93 < 94"));
    EXPECT_FALSE(log.Has("PkZChannelHandle"));
}

TEST_F(ChatCategories, TheWorldMessageInputOpensThroughTheChatWindowManager) {
    EXPECT_EQ(Run(MakePacket(94, 51, {})), Lines{"worldinput"});
    windows.m_pChatWindowMgr = nullptr;
    EXPECT_TRUE(Run(MakePacket(94, 51, {})).empty());
}

// The 4-byte header, the key, one byte and an 80-byte name field put the text at 89. Letters(40)
// fills the name field completely, yet the text is read from the same place.
TEST_F(ChatCategories, TheWhisperTextStartsAt89WhateverTheNamesLength) {
    const std::u16string names[] = {u"", u"A", u"Bob", Letters(39), Letters(40)};
    for (const std::u16string& name : names) {
        EXPECT_EQ(Run(Whisper(12345, 1, name, u"psst")),
                  Lines{"chat 12 \"psst\" from=" + netreplay::QuoteText(name) + " key=12345"})
            << name.size();
        const netreplay::ChatRecord expected{true, 12, u"psst", 12345, name, 1, 0, 0};
        EXPECT_EQ(windows.record.chats.at(0), expected) << name.size();
    }
}

TEST_F(ChatCategories, AWhisperTextWithoutItsZeroEndsWithThePacket) {
    Bytes b;
    Put32(b, 5);
    b.push_back(0);
    PutName(b, u"Eve");
    PutText(b, u"no end");
    Run(MakePacket(94, 53, b));
    ASSERT_EQ(windows.record.chats.size(), 1u);
    EXPECT_EQ(windows.record.chats[0].text, u"no end");
    // A whisper that ends with its name: an empty text.
    Bytes bare(b.begin(), b.begin() + 85);
    Run(MakePacket(94, 53, bare));
    ASSERT_EQ(windows.record.chats.size(), 1u);
    EXPECT_EQ(windows.record.chats[0].text, u"");
    EXPECT_EQ(windows.record.chats[0].senderName, u"Eve");
}

// The two u32s 0 and 5000 produce SetChannelMoveDelayTime(1,5000). Removing either the channel
// window or the main movie suppresses the call.
TEST_F(ChatCategories, TheMoveDelayGoesToTheMainMovieOnlyWhileTheChannelWindowExists) {
    Bytes b;
    Put32(b, 0);
    Put32(b, 5000);
    const Bytes packet = MakePacket(94, 54, b);
    EXPECT_EQ(Run(packet), Lines{"invoke SetChannelMoveDelayTime(1,5000)"});
    windows.m_pChannel = nullptr;
    EXPECT_TRUE(Run(packet).empty());
    windows.m_pChannel = &windows.channel;
    windows.m_pMainMovie = nullptr;
    EXPECT_TRUE(Run(packet).empty());
}

TEST_F(ChatCategories, WithoutTheWindowManagerNothingIsShownAndNothingBreaks) {
    // Each packet here shows something when the manager exists; with it gone every one is handled
    // without output.
    g_spGuiWindowMgr = nullptr;
    ChannelMessage m;
    Bytes delay;
    Put32(delay, 0);
    Put32(delay, 1);
    const Bytes packets[] = {ChannelChat(m), ChannelNotice(m), MakePacket(94, 51, {}), Whisper(1, 0, u"A", u"b"),
                             MakePacket(94, 54, delay), WithCode(94, 255, 3), Notice(1, u"x"),
                             WithCode(56, 255, 1)};
    for (const Bytes& p : packets) EXPECT_TRUE(Run(p).empty());
}

}  // namespace
