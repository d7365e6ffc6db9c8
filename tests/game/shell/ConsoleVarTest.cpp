/*
 * Tests the process-wide console variable table and the process constants. Variables are found by
 * exact name, and setting one from text parses by its type number. Only that type's value bytes
 * are written, and text that is no number is refused without a change. The table is one shared
 * instance, so every fixture test puts the two registered variables back afterwards. The last test
 * checks the ray bone names and that seeding the process random number generator follows the
 * clock's current time.
 */
#include "game/shell/ConsoleVar.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file/LogCapture.h"
#include "game/shell/ProcessConstants.h"
#include "platform/crt/Random.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"

namespace {

// Puts the registered variables back after a test changed them.
class ConsoleVarTableTest : public ::testing::Test {
protected:
    // The table is a singleton that outlives each test, so a successful Set in one test would
    // otherwise change the start values another test expects.
    void TearDown() override {
        LastRecvPacketWaitTimeVar().SetInt32(10000);
        LoginCheckLongTimeVar().SetInt32(5);
    }
    // A reference to the one shared table; the entries it finds are the same objects the accessor
    // functions return.
    ConsoleVarTable& table = ConsoleVarTable::Instance();
};

// Type and flags are compared as the plain numbers the variables were registered with. Both
// variables start with an empty textValue.
TEST_F(ConsoleVarTableTest, HoldsTheTwoVariablesWithTheirStartValues) {
    ConsoleVar* wait = table.Find(u"pv_LastRecvPacket_WaitTime");
    ConsoleVar* login = table.Find(u"pv_QEM_LOGIN_CHECK_LONGTIME");
    ASSERT_EQ(wait, &LastRecvPacketWaitTimeVar());
    ASSERT_EQ(login, &LoginCheckLongTimeVar());
    EXPECT_EQ(wait->type, 5u);
    EXPECT_EQ(wait->Int32(), 10000);
    EXPECT_EQ(wait->flags, 5u);
    EXPECT_EQ(wait->description,
              u"\"(MSEC)wait time for client move_rock\" eCVO_NOTIFY_TO_CLIENTS|eCVO_DONT_SAVE_CLIENT");
    EXPECT_TRUE(wait->textValue.empty());
    EXPECT_EQ(login->type, 5u);
    EXPECT_EQ(login->Int32(), 5);
    EXPECT_EQ(login->flags, 20u);
    EXPECT_EQ(login->description,
              u"\"(MIN)server disconnect TIME when user connect long time in login server\" "
              u"eCVO_ONLY_SERVER|eCVO_DONT_SAVE_CLIENT");
    EXPECT_TRUE(login->textValue.empty());
}

// Lower-case and upper-case spellings of a real name are refused, as is an unknown name, and each
// refusal leaves the value at 10000.
TEST_F(ConsoleVarTableTest, NamesMatchExactly) {
    EXPECT_FALSE(table.Set(u"pv_lastrecvpacket_waittime", u"20000"));
    EXPECT_FALSE(table.Set(u"PV_LASTRECVPACKET_WAITTIME", u"20000"));
    EXPECT_FALSE(table.Set(u"unknown", u"1"));
    EXPECT_EQ(LastRecvPacketWaitTimeVar().Int32(), 10000);
    EXPECT_TRUE(table.Set(u"pv_LastRecvPacket_WaitTime", u"20000"));
    EXPECT_EQ(LastRecvPacketWaitTimeVar().Int32(), 20000);
}

TEST_F(ConsoleVarTableTest, TextThatIsNoNumberIsRefusedAndTheValueStays) {
    LogCapture log;
    // Each text fails a different way: letters only, empty, a lone sign, a sign after spaces
    // followed by a letter, and a dot with no digit before it.
    for (std::u16string bad : {u"abc", u"", u"-", u"  +x", u".5"}) {
        EXPECT_FALSE(table.Set(u"pv_LastRecvPacket_WaitTime", bad)) << plat::Utf16ToUtf8Lossy(bad);
        EXPECT_EQ(LastRecvPacketWaitTimeVar().Int32(), 10000);
    }
    // Only the refusal of "abc" is checked in the captured log.
    EXPECT_TRUE(log.Has("[ConsoleVar::SetFromText] pv_LastRecvPacket_WaitTime: \"abc\" is not a number"));
}

struct SetCase {
    uint32_t type;
    std::u16string text;
    // Int64() reads all eight value bytes whatever the type, so this also shows the bytes the type
    // did not write.
    uint64_t expectedBits;  // the 8 value bytes after setting, as a little-endian number
};

// Every variable starts with the bytes 0x8877665544332211, so the bytes a type leaves alone show.
const SetCase kSetCases[] = {
    {1, u"300", 0x887766554433222C},          // the low byte of 300
    {2, u"-1", 0x88776655443322FF},
    {3, u"70000", 0x8877665544331170},        // 70000 & 0xFFFF = 4464
    {4, u" \t-2", 0x887766554433FFFE},
    {5, u"+12abc", 0x887766550000000C},
    {6, u"99999999999", 0x887766557FFFFFFF},  // clamped as the runtime clamps
    {7, u"-5000000000", uint64_t(-5000000000LL)},
    {8, u"42", 42},
};

// A fresh variable is made for each case so no earlier write leaks in. For example, type 5 with
// "+12abc" takes the sign and digits, stops at 'a' and writes 12 into the low four bytes. The high
// four stay 0x88776655.
TEST(ConsoleVar, SetsTheBytesOfItsType) {
    for (const SetCase& c : kSetCases) {
        ConsoleVar var(u"v", 0, u"", 0);
        var.type = c.type;
        const int64_t start = int64_t(0x8877665544332211);
        std::memcpy(var.value, &start, 8);
        EXPECT_TRUE(var.SetFromText(c.text)) << c.type;
        EXPECT_EQ(uint64_t(var.Int64()), c.expectedBits) << c.type << " " << plat::Utf16ToUtf8Lossy(c.text);
    }
}

TEST(ConsoleVar, FloatsTakeTheIntegerPartAndTextIsCut) {
    ConsoleVar f(u"f", 0, u"", 0);
    f.type = 9;
    EXPECT_TRUE(f.SetFromText(u"2.5"));
    EXPECT_EQ(f.Float(), 2.0f);
    ConsoleVar d(u"d", 0, u"", 0);
    d.type = 10;
    EXPECT_TRUE(d.SetFromText(u"-7.9"));
    EXPECT_EQ(d.Double(), -7.0);

    // The number given to the constructor lands in the value bytes, and type 0 writes only
    // textValue, leaving them alone.
    ConsoleVar t(u"t", 1234, u"", 0);
    t.type = 0;
    EXPECT_TRUE(t.SetFromText(u"not a number, and fine"));
    EXPECT_EQ(t.textValue, u"not a number, and fine");
    fstest::QuietDebugOutput quiet;  // the buffer reports the cut to the debugger output
    // 300 characters are stored as the first 255.
    EXPECT_TRUE(t.SetFromText(std::u16string(300, u'x')));
    EXPECT_EQ(t.textValue, std::u16string(255, u'x'));
    EXPECT_EQ(t.Int32(), 1234) << "a text variable keeps its value bytes";

    // Type 11 is refused and the value stays 77.
    ConsoleVar odd(u"o", 77, u"", 0);
    odd.type = 11;
    EXPECT_FALSE(odd.SetFromText(u"5"));
    EXPECT_EQ(odd.Int32(), 77);
}

TEST(ProcessConstants, RayBonesAndTheRandomSeed) {
    EXPECT_EQ(kRayBoneNames[0], u"non");
    EXPECT_EQ(kRayBoneNames[4], u"Bip01 R Hand");
    EXPECT_EQ(kRayBoneNames[6], u"Raybone_02");

    plat::TestClock clock(1000);
    SeedProcessRandom();
    const int first = plat::CrtRand();
    SeedProcessRandom();
    EXPECT_EQ(plat::CrtRand(), first) << "the same second gives the same numbers";
    clock.Advance(1000);
    SeedProcessRandom();
    const int later = plat::CrtRand();
    // Reseeding with Time64() gives the same number SeedProcessRandom produced after the clock
    // moved on. This shows the seed is taken from Time64().
    plat::CrtSrand(uint32_t(plat::Time64()));
    EXPECT_EQ(plat::CrtRand(), later);
}

}  // namespace
