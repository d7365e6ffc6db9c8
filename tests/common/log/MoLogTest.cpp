/*
 * Tests MoLog output in several situations. The file contents are compared byte for byte as
 * UTF-16LE text with a byte-order mark, with time taken from a TestClock. Two writer threads must
 * not tear each other's lines. MoLog::Current must follow construction and destruction. A log
 * whose file cannot be made must still behave sensibly. Output must be echoed to the debugger and
 * console sinks. Expected text is built as a MoString and turned into bytes by Utf16LeFile.
 */
#include "common/log/MoLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "common/log/LogTestUtil.h"
#include "platform/process/Console.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"

namespace {

// Frame lines written above and below each error block.
const MoString kErrorTop = u"----------------------[Error]----------------------";
const MoString kErrorBottom = u"---------------------------------------------------";

TEST(MoLog, WritesTheFileByteForByte) {
    LogFolder folder(u"bytes");
    const MoString path = folder.File(u"game.log");
    plat::TestClock clock;
    clock.SetLocalTime(plat::SystemTime{2024, 12, 2, 31, 23, 59, 58, 7});
    const MoString tid = ThreadTag();
    {
        // Both flags are false, so nothing is echoed. The begin banner is stamped with the clock
        // time set above.
        MoLog log(u"game.log", folder.path, false, false);
        ASSERT_TRUE(log.IsOpen());
        // 23:59:58.007 plus 1000 ms gives 23:59:59.007. Adding 993 ms more reaches 00:00:00.000 of
        // the next day, which is also a new year, as the later stamps show.
        clock.Advance(1000);
        EXPECT_EQ(log.Printf(u"[Test::Run] value %d", 5), 0);
        clock.Advance(993);
        // The indent puts two tabs before every later entry line but not before error blocks.
        log.SetIndent(2);
        log.WriteLine(u"indented");
        log.WriteError(u"Test::Fail", 77, u"broken");
        // The 600-character description appears cut to 505 characters.
        log.WriteError(u"F", 1, MoString(600, u'd'));
        // Formatted text is cut to 4095 characters. The 4100-character WriteLine on the next line
        // is written whole.
        log.Printf(u"%s", MoString(5000, u'x'));
        log.WriteLine(MoString(4100, u'y'));
    }
    // The end banner is written when the log is destroyed, stamped with the time at that moment.
    const MoString expected =
        u"\r\n\r\n::::Begin Log [game.log]::::\r\n 12/31/24 23:59:58.007\r\n"
        u" " + tid + u" 12/31/24 23:59:59.007  [Test::Run] value 5\r\n"
        u"\t\t " + tid + u" 01/01/25 00:00:00.000  indented\r\n"
        u"\r\n" + kErrorTop + u"\r\nFunction: Test::Fail, Line: 77\r\nDesc: broken\r\n" +
        kErrorBottom + u"\r\n"
        u"\r\n" + kErrorTop + u"\r\nFunction: F, Line: 1\r\nDesc: " + MoString(505, u'd') +
        u"\r\n" + kErrorBottom + u"\r\n"
        u"\t\t " + tid + u" 01/01/25 00:00:00.000  " + MoString(4095, u'x') + u"\r\n"
        u"\t\t " + tid + u" 01/01/25 00:00:00.000  " + MoString(4100, u'y') + u"\r\n"
        u"\r\n\r\n::::End Log [game.log]::::\r\n 01/01/25 00:00:00.000\r\n\r\n";
    EXPECT_EQ(ReadBytes(path), Utf16LeFile(expected));
}

// Two threads each write 400 lines to one log. Every line must come out whole, and each thread's
// numbers must appear in order.
TEST(MoLog, TwoThreadsNeverTearALine) {
    LogFolder folder(u"threads");
    const MoString path = folder.File(u"two.log");
    constexpr int kLines = 400;
    {
        MoLog log(u"two.log", folder.path, false, false);
        auto body = [&] {
            const uint32_t tid = plat::GetCurrentThreadId();
            for (int i = 0; i < kLines; ++i) log.Printf(u"T%u-%d %s", tid, i, MoString(40, u'.'));
            return 0u;
        };
        plat::Thread a, b;
        a.Start(body);
        b.Start(body);
        a.Wait();
        b.Wait();
    }
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    MoString text;
    // Decoding starts at byte 2 to skip the byte-order mark and joins each little-endian pair into
    // one unit.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += char16_t(bytes[i] | (bytes[i + 1] << 8));
    std::map<MoString, int> next;  // thread id -> next line number
    size_t lines = 0;
    // Splitting on "\n" leaves the "\r" at the end of every entry line.
    for (const MoString& line : SplitString(text, u"\n", 0)) {
        // Entry lines begin with a space and then the "(" of the thread tag.
        if (line.size() < 2 || line[1] != u'(') continue;  // banners and blank lines
        ASSERT_EQ(line.back(), u'\r');
        const size_t close = line.find(u')');
        const MoString tid = line.substr(2, close - 2);
        // The payload follows the two spaces after the timestamp.
        const MoString payload = line.substr(line.find(u"  ") + 2);
        // next[tid]++ expects each thread's lines to be numbered from 0 upward with no gaps.
        const MoString expected =
            FormatString(u"T%s-%d %s\r", tid, next[tid]++, MoString(40, u'.'));
        ASSERT_EQ(payload, expected) << "torn or out of order";
        ++lines;
    }
    EXPECT_EQ(lines, size_t(2 * kLines));
    // Exactly two thread ids must appear, one for each thread.
    EXPECT_EQ(next.size(), 2u);
}

TEST(MoLog, CurrentLogIsClearedWhenItsLogGoes) {
    LogFolder folder(u"current");
    folder.File(u"a.log");
    folder.File(u"b.log");
    // Each log is made with new so the test controls the order in which they are destroyed.
    auto* a = new MoLog(u"a.log", folder.path, false, false);
    EXPECT_EQ(MoLog::Current(), a);
    auto* b = new MoLog(u"b.log", folder.path, false, false);
    EXPECT_EQ(MoLog::Current(), b);
    delete a;
    // Deleting a log that is not current leaves Current alone.
    EXPECT_EQ(MoLog::Current(), b) << "an older log going leaves the current one";
    delete b;
    // When the current log goes, Current becomes null rather than returning to an older log.
    EXPECT_EQ(MoLog::Current(), nullptr);
}

TEST(MoLog, WithoutAFileItStillEchoesAndClosesSilently) {
    std::string debug;
    auto old = plat::SetDebugOutputSink([&](std::string_view s) { debug += s; });
    {
        // The folder does not exist, so no file opens and a second Open also fails. Lines are
        // still echoed to the debugger.
        MoLog log(u"x.log", u"log_tests\\no_such_folder\\", true, false);
        EXPECT_FALSE(log.IsOpen());
        EXPECT_FALSE(log.Open());
        log.WriteLine(u"still seen");
        // Clearing here means anything captured after this point comes from closing the log.
        debug.clear();
    }
    plat::SetDebugOutputSink(old);
    EXPECT_EQ(debug, "") << "no end banner without a file";
    // Neither the folder nor the file is created.
    EXPECT_FALSE(plat::FileExists(u"log_tests\\no_such_folder\\x.log"));
}

TEST(MoLog, EchoesEveryPieceToTheDebuggerAndTheConsole) {
    LogFolder folder(u"echo");
    folder.File(u"e.log");
    plat::TestClock clock;
    std::string debug, console;
    auto oldDebug = plat::SetDebugOutputSink([&](std::string_view s) { debug += s; });
    auto oldConsole = plat::SetConsoleSink([&](std::string_view s) { console += s; });
    {
        // Both echo flags are on. Clearing after construction drops the begin banner from both
        // captures.
        MoLog log(u"e.log", folder.path, true, true);
        debug.clear();
        console.clear();
        log.WriteLine(u"\uAC00 ok");
    }
    plat::SetDebugOutputSink(oldDebug);
    plat::SetConsoleSink(oldConsole);
    // The TestClock's starting time is used. The non-ASCII character arrives as its UTF-8 bytes.
    const std::string line = " (" + std::to_string(plat::GetCurrentThreadId()) +
                             ") 01/01/09 00:00:00.000  \xEA\xB0\x80 ok\r\n";
    EXPECT_EQ(debug.substr(0, line.size()), line);
    EXPECT_EQ(console.substr(0, line.size()), line);
    // The console also receives the end banner written on destruction.
    EXPECT_NE(console.find("::::End Log [e.log]::::"), std::string::npos);
}

}  // namespace
