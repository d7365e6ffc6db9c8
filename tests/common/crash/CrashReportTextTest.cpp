/*
 * Compares whole crash report texts built from the fixture against expected strings. It then
 * checks the stack dump limit and the fallbacks for a missing record, user or module. It also
 * checks line-ending and code-page conversion of the file bytes, and the tables of exception and
 * Windows version names.
 */
#include "common/crash/CrashReportText.h"

#include <gtest/gtest.h>

#include "common/crash/CrashFixtures.h"
#include "platform/text/CodePage.h"

namespace {

// The user report appears between two copies of this banner, and an empty report adds neither.
const char16_t* kBanner = u"\n=============== [User Report] ===============\n";

TEST(CrashReportText, AnAccessViolationReportsEverySectionInOrder) {
    const auto d = crashfixture::AccessViolation();
    const MoString expected =
        MoString(u"caused EXCEPTION_ACCESS_VIOLATION (0xc0000005) \r\nin module Lorvane at 0033:0000000000401010.\r\n\r\n"
                 u"Error occurred at 03/04/2009 05:06:06.\r\n"
                 u"/opt/game/Lorvane, run by player.\r\n"
                 u"OS:  Windows XP (5.1.2600).\r\n"
                 u"Process: 4 processor(s), type 8664.\r\n"
                 u"RemainMem: 2000 MB. \r\n"
                 u"Write to location 00000000 caused an access violation.\r\n"
                 u"\r\nContext:\r\n"
                 u"RDI:    0x0000000000000006  RSI: 0x0000000000000005  RAX:   0x0000000000000001\r\n"
                 u"RBX:    0x0000000000000002  RCX: 0x0000000000000003  RDX:   0x0000000000000004\r\n"
                 u"RIP:    0x0000000000401010  RBP: 0x000000007ffc0000  SegCs: 0x0000000000000033\r\n"
                 u"EFlags: 0x0000000000010246  RSP: 0x000000007ffbff00  SegSs: 0x000000000000002b\r\n"
                 u"\r\nBytes at CS:RIP:\r\n"
                 u"c7 00 34 12 00 00 c3 00 ?? ?? ?? ?? ?? ?? ?? ?? "
                 u"\n\n[[Call Stack]]\n"
                 u"0033:00401010 Lorvane Fault()+0016 byte(s)\n"
                 u"0033:00402020 Lorvane main()+0032 byte(s)\n"
                 u"\r\n\r\nStack:\r\n"
                 u"0x000000007FFBFF00: 44434241 48474645 4c4b4a49 504f4e4d ABCDEFGHIJKLMNOP\r\n"
                 u"0x000000007FFBFF10: 13121110 17161514 1b1a1918 1f1e1d1c ................\r\n"
                 u"0x000000007FFBFF20: 23222120 27262524                    !\"#$%&'\r\n"
                 u"\r\n===== [end of r.txt] =====\r\n") +
        kBanner + u"Typed" + kBanner;
    EXPECT_EQ(CrashReportText(*d, u"r.txt", u"Typed"), expected);
}

TEST(CrashReportText, TheStackDumpStopsAt3072Words) {
    auto d = crashfixture::AccessViolation();
    d->stackBytes = CrashDump::kMaxStackBytes;
    const MoString text = CrashReportText(*d, u"r.txt", u"");
    size_t lines = 0;
    // Counting starts at the stack heading, whose own line end comes before the first address, so
    // every line after it that begins with 0x is counted.
    for (size_t at = text.find(u"Stack:\r\n"); (at = text.find(u"\r\n0x", at)) != MoString::npos; ++at) ++lines;
    // Each line holds four words, so the line count is the word limit divided by four.
    EXPECT_EQ(lines, kReportStackWords / 4);
}

TEST(CrashReportText, WithoutARecordTheReportNamesBadPointers) {
    auto d = crashfixture::AccessViolation();
    // Without a record the report stops after the memory line, leaving out the access line,
    // context, code bytes, call stack and stack.
    d->hasRecord = false;
    EXPECT_EQ(CrashReportText(*d, u"x.txt", u""),
              u"caused BAD EXCEPTION POINTERS (0x00000000) \r\nin module Unknown at 0000:0000000000000000.\r\n\r\n"
              u"Error occurred at 03/04/2009 05:06:06.\r\n"
              u"/opt/game/Lorvane, run by player.\r\n"
              u"OS:  Windows XP (5.1.2600).\r\n"
              u"Process: 4 processor(s), type 8664.\r\n"
              u"RemainMem: 2000 MB. \r\n"
              u"\r\n===== [end of x.txt] =====\r\n");
}

TEST(CrashReportText, AnUnknownUserAndModuleAreNamedUnknown) {
    auto d = crashfixture::AccessViolation();
    d->userName[0] = 0;
    d->moduleCount = 0;
    const MoString text = CrashReportText(*d, u"r.txt", u"");
    EXPECT_NE(text.find(u"in module Unknown at 0033:0000000000401010.\r\n"), MoString::npos);
    EXPECT_NE(text.find(u", run by Unknown.\r\n"), MoString::npos);
    // With no modules, the call stack line drops the module name.
    EXPECT_NE(text.find(u"\n0033:00401010 Fault()+0016 byte(s)\n"), MoString::npos);
}

TEST(CrashReportText, TheFileEndsEveryLineWithCrLfInTheAnsiCodePage) {
    // The expected bytes hold only for ANSI code page 949, so the test stops on any other code
    // page.
    ASSERT_EQ(plat::GetACP(), 949u);
    // Lone line feeds become CR LF, while existing CR LF pairs stay single.
    EXPECT_EQ(CrashReportFileBytes(u"a\nb\r\nc\n\n\xd55c"), "a\r\nb\r\nc\r\n\r\n\xc7\xd1");
    // A character the code page cannot hold becomes "?".
    EXPECT_EQ(CrashReportFileBytes(u"x\x0e3fy"), "x?y");
}

struct ExceptionNameCase {
    uint32_t code;
    const char16_t* name;
};
const ExceptionNameCase kNames[] = {
    {0xC0000005, u"EXCEPTION_ACCESS_VIOLATION"},
    {0xC00000FD, u"EXCEPTION_STACK_OVERFLOW"},
    {0x80000003, u"EXCEPTION_BREAKPOINT"},
    {0xC0000008, u"EXCEPTION_INVALID_HANDLE"},
    {0xE06D7363, u"Microsoft C++ Exception"},
    {0xC0000417, u"An invalid parameter was passed to a C runtime function."},
    {0xBAD00000, u"Unknown exception"},
};

TEST(CrashReportText, ExceptionNames) {
    // Codes not in the table fall back to Unknown exception.
    for (const ExceptionNameCase& c : kNames) EXPECT_EQ(ExceptionCodeName(c.code), c.name) << std::hex << c.code;
}

struct SystemCase {
    uint32_t platform, major, minor, build;
    const char16_t* name;
};
// Within platform 1, versions 4.0 and 4.10 are told apart by build number, which picks the release
// or a later edition; platform 3 names CE, and an unlisted NT version falls back to the unknown
// name.
const SystemCase kSystems[] = {
    {1, 4, 0, 950, u"Windows 95"},          {1, 4, 0, 1000, u"Windows 95 SP1"}, {1, 4, 0, 1111, u"Windows 95 OSR2"},
    {1, 4, 10, 1998, u"Windows 98"},        {1, 4, 10, 2000, u"Windows 98 SP1"}, {1, 4, 10, 2222, u"Windows 98 SE"},
    {1, 4, 90, 3000, u"Windows ME"},        {2, 3, 51, 1057, u"Windows NT 3.51"}, {2, 4, 0, 1381, u"Windows NT 4"},
    {2, 5, 0, 2195, u"Windows 2000"},       {2, 5, 1, 2600, u"Windows XP"},     {2, 5, 2, 3790, u"Windows 2003 Server"},
    {3, 6, 0, 0, u"Windows CE"},            {2, 6, 1, 7601, u"unknown Windows version"},
};

TEST(CrashReportText, SystemNames) {
    for (const SystemCase& c : kSystems) {
        const plat::OSVERSIONINFOW v{c.major, c.minor, c.build, c.platform, u""};
        EXPECT_EQ(WindowsSystemName(v), c.name) << c.major << "." << c.minor << "." << c.build;
    }
}

}  // namespace
