// The messenger channel manager: its records and lifetime with the game object, channel
// chat by channel number, the world message, channel notices, and texts bounded by their
// count, the chat's limit and the packet.
#include "game/network/QelMsgChannelMgr.h"

#include <gtest/gtest.h>

#include "common/file/LogCapture.h"
#include "game/MovieTestSupport.h"
#include "game/gui/QelGuiNotice.h"
#include "game/network/ChatTestSupport.h"
#include "game/options/QelGameOption.h"

namespace {

using namespace nettest;
using Lines = std::vector<std::string>;

// The manager's life follows the game object's: while the game exists the global points at its
// member and Clear has not logged yet, and leaving the inner scope destroys the game, after which
// the global is null and the Clear line is in the log.
TEST(QelMsgChannelMgrLife, MadeWithTheGameObjectAndClearedWithIt) {
    LogCapture log;
    {
        QelGame game;
        ASSERT_EQ(g_pMsgChannelMgr, &game.m_MsgChannelMgr);
        // Twelve records, one for each channel number 0 to 11, each holding its own number as
        // index, so Find(12) is past the end and gives null.
        ASSERT_EQ(game.m_MsgChannelMgr.RecordCount(), 12u);
        for (int channel = 0; channel < 12; ++channel) {
            const QelMsgChannel* record = game.m_MsgChannelMgr.Find(uint8_t(channel));
            ASSERT_NE(record, nullptr) << channel;
            EXPECT_EQ(record->m_nIndex, channel);
        }
        EXPECT_EQ(game.m_MsgChannelMgr.Find(12), nullptr);
        EXPECT_FALSE(log.Has("[QelMsgChannelMgr::Clear]"));
    }
    EXPECT_EQ(g_pMsgChannelMgr, nullptr);
    EXPECT_TRUE(log.Has("[QelMsgChannelMgr::Clear]"));
}

TEST(QelMsgChannelMgrLife, ClearEmptiesTheRecordsAndLogs) {
    LogCapture log;
    QelMsgChannelMgr manager;
    // Clear works on a stand-alone manager too; afterwards no record is left, so even channel 0 is
    // not found.
    manager.Clear();
    EXPECT_EQ(manager.RecordCount(), 0u);
    EXPECT_EQ(manager.Find(0), nullptr);
    EXPECT_TRUE(log.Has("[QelMsgChannelMgr::Clear]"));
}

class ChannelMessages : public ChatTest {};

TEST_F(ChannelMessages, EachChannelNumberGivesItsChatTypeAndAnUnknownOneNothing) {
    struct Case {
        uint8_t channel;
        int32_t chatType;  // 0: dropped
    };
    // Numbers map to chat types out of order: 0, 6 and 9 all give type 1, and 7 and 11 both give
    // 14. Channel 5 is absent because it gives the world message tested below, and 12 or 200 find
    // no record and produce no line.
    const Case cases[] = {{0, 1}, {1, 6}, {2, 7}, {3, 8},  {4, 11},  {6, 1},  {7, 14},
                          {8, 5}, {9, 1}, {10, 12}, {11, 14}, {12, 0}, {200, 0}};
    for (const Case& c : cases) {
        ChannelMessage m;
        m.channel = c.channel;
        m.flags = 0xFF;  // only bit 0 is passed on
        m.extra = 9;
        const Lines lines = Run(ChannelChat(m));
        if (c.chatType == 0) {
            EXPECT_TRUE(lines.empty()) << int(c.channel);
            continue;
        }
        ASSERT_EQ(lines, Lines{"chat " + std::to_string(c.chatType) + " \"hello\" from=\"Alice\" key=77"})
            << int(c.channel);
        // The sixth field is 1 because flags 0xFF keeps only bit 0, and extra 9 is carried through
        // unchanged.
        const netreplay::ChatRecord expected{true, c.chatType, u"hello", 77, u"Alice", 1, 9, 0};
        EXPECT_EQ(windows.record.chats.at(0), expected) << int(c.channel);
    }
}

TEST_F(ChannelMessages, TheWorldMessageReachesTheNoticeWindowsBanner) {
    std::vector<std::string> calls;
    // A real notice window and a recording movie replace the fixture's ones; the old pointers are
    // put back before these locals are destroyed, so windows never keeps a pointer to a dead
    // notice.
    movietest::RecordingMovie main(&calls);
    QelGuiNotice notice(&windows);
    QelGuiNotice* recording = windows.m_pNotice;
    QelFlashMovie* recordingMain = windows.m_pMainMovie;
    windows.m_pNotice = &notice;
    windows.m_pMainMovie = &main;
    ChannelMessage m;
    m.channel = 5;
    m.text = u"Raid at dawn";
    m.count = uint16_t(m.text.size());
    Run(ChannelChat(m));
    // The colour as a signed number: opaque yellow is -256.
    EXPECT_EQ(calls, std::vector<std::string>{"mc_noticemessge2.AnnouncementMessageShow(Raid at dawn,-256)"});
    windows.m_pNotice = recording;
    windows.m_pMainMovie = recordingMain;
}

TEST_F(ChannelMessages, TheWorldChannelIsAChatLineAndAnAnnouncementWithTheHelperSoundByOption) {
    ChannelMessage m;
    m.channel = 5;
    m.text = u"Raid at dawn";
    m.count = uint16_t(m.text.size());
    const std::string chat = "chat 10 \"Raid at dawn\"";
    // 0xffffff00 read as a signed 32-bit number is -256, the value the banner received in the test
    // above.
    const std::string announce = "announce 0xffffff00 \"Raid at dawn\"";
    {
        // These options live only inside this scope: soundEffects 1 puts the helper sound before
        // the chat line, and 0 leaves it out.
        QelGameOption options;
        options.soundEffects = 1;
        EXPECT_EQ(Run(ChannelChat(m)), (Lines{"sound helper", chat, announce}));
        options.soundEffects = 0;
        EXPECT_EQ(Run(ChannelChat(m)), (Lines{chat, announce}));
    }
    // No options object: no sound.
    EXPECT_EQ(Run(ChannelChat(m)), (Lines{chat, announce}));
    // The line stays without the notice window, and no sound manager plays nothing.
    windows.m_pNotice = nullptr;
    g_pGameSound = nullptr;
    // Options exist again, but with the sound manager gone the chat line is the only output.
    QelGameOption options;
    EXPECT_EQ(Run(ChannelChat(m)), Lines{chat});
}

TEST_F(ChannelMessages, NothingWithoutTheChatWindowManagerOrTheWindowManager) {
    ChannelMessage world;
    world.channel = 5;
    // With the chat window manager gone, chat, the world announcement and notices all produce
    // nothing; clearing the whole window manager afterwards still gives nothing.
    windows.m_pChatWindowMgr = nullptr;
    EXPECT_TRUE(Run(ChannelChat(ChannelMessage{})).empty());
    // Not even the announcement.
    EXPECT_TRUE(Run(ChannelChat(world)).empty());
    EXPECT_TRUE(Run(ChannelNotice(ChannelMessage{})).empty());
    g_spGuiWindowMgr = nullptr;
    EXPECT_TRUE(Run(ChannelChat(world)).empty());
    EXPECT_TRUE(Run(ChannelNotice(ChannelMessage{})).empty());
}

TEST_F(ChannelMessages, TheTextIsCutAtItsLimitAndAtThePacketsEnd) {
    struct Case {
        uint16_t count;
        size_t carried;  // characters in the packet after the text's offset
        size_t shown;
    };
    // The shown length is the smallest of the count, the characters the packet carries and the
    // limit of 1023: count 2000 with 10 carried shows 10, and count 3 with 10 carried shows 3.
    const Case cases[] = {
        {2000, 2000, 1023},  // a packet that holds them: the chat's limit
        {2000, 10, 10},      // a packet that holds 10
        {1023, 1023, 1023},
        {3, 10, 3},          // the count, not the packet
        {0, 10, 0},
    };
    for (const Case& c : cases) {
        ChannelMessage m;
        m.count = c.count;
        m.text = Letters(c.carried);
        const MoString expected = Letters(c.shown);
        Run(ChannelChat(m));
        ASSERT_EQ(windows.record.chats.size(), 1u) << c.count << "/" << c.carried;
        EXPECT_EQ(windows.record.chats[0].text, expected) << c.count << "/" << c.carried;
        // The notice path cuts the text the same way, and the record again holds a single chat.
        Run(ChannelNotice(m));
        ASSERT_EQ(windows.record.chats.size(), 1u);
        EXPECT_EQ(windows.record.chats[0].text, expected) << "notice " << c.count << "/" << c.carried;
    }
}

TEST_F(ChannelMessages, AnOddByteAtTheEndAndAZeroInTheTextEndIt) {
    ChannelMessage m;
    m.count = 100;
    m.text = u"ab";
    Bytes packet = ChannelChat(m);
    // The first two bytes are the packet's little-endian length, rewritten so the framing still
    // covers the extra byte and the text reader itself has to drop the half character.
    packet.push_back('c');  // half a character
    packet[0] = uint8_t(packet.size());
    packet[1] = uint8_t(packet.size() >> 8);
    Run(packet);
    ASSERT_EQ(windows.record.chats.size(), 1u);
    EXPECT_EQ(windows.record.chats[0].text, u"ab");
    // The embedded zero ends the text at "ab", even though the count of 100 and the packet both go
    // further.
    m.text = std::u16string(u"ab\0cd", 5);
    Run(ChannelChat(m));
    EXPECT_EQ(windows.record.chats.at(0).text, u"ab");
}

TEST_F(ChannelMessages, ANameWithoutItsZeroIsCutAtFortyCharacters) {
    // Forty letters with no terminating zero fill the whole name field, and the text after it is
    // still read as "hello".
    const std::u16string name = Letters(40);
    ChannelMessage m;
    m.name = name;
    Run(ChannelChat(m));
    ASSERT_EQ(windows.record.chats.size(), 1u);
    EXPECT_EQ(windows.record.chats[0].senderName, Letters(40));
    EXPECT_EQ(windows.record.chats[0].text, u"hello");
    Run(ChannelNotice(m));
    EXPECT_EQ(windows.record.chats.at(0).senderName, Letters(40));
}

TEST_F(ChannelMessages, ANoticeIsTypeElevenWithTheBytesAt93And94) {
    ChannelMessage m;
    m.key = 0x01020304;
    m.name = u"GM";
    m.flags = 2;  // bit 0 clear
    m.extra = 0xAB;
    m.last = 0xCD;
    m.text = u"Maintenance";
    m.count = uint16_t(m.text.size());
    EXPECT_EQ(Run(ChannelNotice(m)), Lines{"chat 11 \"Maintenance\" from=\"GM\" key=16909060"});
    // Type 11 is fixed for notices; the flag field is 0 because bit 0 of flags 2 is clear, extra
    // and last are carried through, and key 0x01020304 is 16909060 in decimal.
    const netreplay::ChatRecord expected{true, 11, u"Maintenance", 0x01020304, u"GM", 0, 0xAB, 0xCD};
    EXPECT_EQ(windows.record.chats.at(0), expected);
}

}  // namespace
