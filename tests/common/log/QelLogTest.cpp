/*
 * Tests the free logging functions, which write through published log holders. QelLogPrintf,
 * QelLogWriteError and WriteLibLog go to the main holder, and QelLogPrintfSecond goes to the
 * second holder. When nothing is published, or a published holder has no log, no file is made and
 * nothing reaches the debugger. Once a holder's log is deleted, later lines are dropped.
 */
#include "common/log/QelLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/log/WriteLibLog.h"
#include "common/log/LogTestUtil.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/time/Clock.h"

namespace {

// Publishes the holder for its scope. On exit it deletes the log first and then unpublishes, so
// MainLogHolder is null afterwards.
struct PublishedHolder {
    PublishedHolder() { PublishMainLogHolder(&holder); }
    ~PublishedHolder() {
        holder.Delete();
        PublishMainLogHolder(nullptr);
    }
    QelLogHolder holder;
};

// The files in the current folder (where a log without a folder goes) and below the tests'
// log folder, with their sizes.
std::map<std::string, uintmax_t> FilesWhereLogsGo() {
    // Names and sizes are compared before and after to catch any file created or grown. The
    // error_code overloads make a missing folder iterate as empty instead of throwing.
    std::map<std::string, uintmax_t> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(".", ec))
        if (e.is_regular_file()) files[e.path().string()] = e.file_size();
    for (const auto& e : std::filesystem::recursive_directory_iterator("log_tests", ec))
        if (e.is_regular_file()) files[e.path().string()] = e.file_size();
    return files;
}

TEST(QelLogPrintf, WritesNothingWithoutALog) {
    const auto before = FilesWhereLogsGo();
    std::string debugOutput;
    const plat::DebugSink old = plat::SetDebugOutputSink([&](std::string_view s) { debugOutput += s; });
    QelLogPrintf(u"[T::A] nobody listens %d", 1);
    QelLogPrintfSecond(u"[T::A2] nor the second log %d", 2);
    WriteLibLog(u"[T::B] %s", u"nor here");
    QelLogWriteError(u"T::B2", 2, u"dropped");
    {
        PublishedHolder published;
        // The holder is published but Create was never called, so these lines go nowhere.
        QelLogPrintf(u"[T::C] a holder without a log");
        QelLogWrite(&published.holder, u"dropped");
        published.holder.WriteError(u"T::D", 1, u"dropped");
    }
    plat::SetDebugOutputSink(old);
    EXPECT_EQ(debugOutput, "") << "no line reaches the debugger either";
    EXPECT_EQ(FilesWhereLogsGo(), before) << "no log file was made or written";
    EXPECT_EQ(MainLogHolder(), nullptr);
}

TEST(QelLogPrintf, LinesReachTheMainLogUntilItIsDeleted) {
    LogFolder folder(u"engine");
    const MoString path = folder.File(u"QelGame.log");
    folder.File(u"Other.log");
    plat::TestClock clock;
    const MoString tid = ThreadTag();
    {
        PublishedHolder published;
        published.holder.Create(u"QelGame.log", folder.path, false, false);
        // A holder keeps its first log. The second Create makes no file.
        published.holder.Create(u"Other.log", folder.path, false, false);
        EXPECT_FALSE(plat::FileExists(folder.path + u"Other.log")) << "the first log stays";

        QelLogPrintf(u"[QelApp::Continue] %d", 3);
        // Cut to 4095 characters.
        QelLogPrintf(u"%s", MoString(5000, u'p'));
        // The whole formatted text is cut to 4095 characters. The 17-character prefix leaves 4078
        // of the 'l' characters.
        WriteLibLog(u"[QeSocket::Recv] %s", MoString(7000, u'l'));
        // "%%" prints one percent sign, and the argument "%n%d" is written literally.
        WriteLibLog(u"rate 100%% %s", u"%n%d");  // the text is never a pattern again
        // The message box is recorded in the main log as "[MessageBox] caption: text".
        plat::MessageBoxW(u"cbd.mvd is missing or corrupted.", u"File Not Found!", plat::kMbOk);
        published.holder.WriteError(u"QeSocket::Bind", 12, u"in use");
        published.holder.Delete();
        // After Delete, this line does not appear in the file.
        QelLogPrintf(u"after the end");
    }
    // The TestClock's starting time, used in every stamp in the expected text.
    const MoString stamp = u" 01/01/09 00:00:00.000";
    const MoString lead = u" " + tid + stamp + u"  ";
    const MoString expected =
        u"\r\n\r\n::::Begin Log [QelGame.log]::::\r\n" + stamp + u"\r\n" +
        lead + u"[QelApp::Continue] 3\r\n" +
        lead + MoString(4095, u'p') + u"\r\n" +
        lead + u"[QeSocket::Recv] " + MoString(4095 - 17, u'l') + u"\r\n" +
        lead + u"rate 100% %n%d\r\n" +
        lead + u"[MessageBox] File Not Found!: cbd.mvd is missing or corrupted.\r\n"
        u"\r\n----------------------[Error]----------------------\r\n"
        u"Function: QeSocket::Bind, Line: 12\r\nDesc: in use\r\n"
        u"---------------------------------------------------\r\n"
        u"\r\n\r\n::::End Log [QelGame.log]::::\r\n" + stamp + u"\r\n\r\n";
    EXPECT_EQ(ReadBytes(path), Utf16LeFile(expected));
}

TEST(QelLogPrintf, SecondLogIsSeparate) {
    LogFolder folder(u"second");
    const MoString path = folder.File(u"second.log");
    plat::TestClock clock;
    QelLogHolder second;
    // Only the second holder is published, so the QelLogPrintf call below has no log and its line
    // appears nowhere.
    PublishSecondLogHolder(&second);
    second.Create(u"second.log", folder.path, false, false);
    QelLogPrintfSecond(u"================== Exit Game ==================");
    QelLogPrintf(u"not here");
    second.Delete();
    PublishSecondLogHolder(nullptr);
    const MoString stamp = u" 01/01/09 00:00:00.000";
    const MoString expected = u"\r\n\r\n::::Begin Log [second.log]::::\r\n" + stamp + u"\r\n" +
                              u" " + ThreadTag() + stamp +
                              u"  ================== Exit Game ==================\r\n"
                              u"\r\n\r\n::::End Log [second.log]::::\r\n" + stamp + u"\r\n\r\n";
    EXPECT_EQ(ReadBytes(path), Utf16LeFile(expected));
}

}  // namespace
