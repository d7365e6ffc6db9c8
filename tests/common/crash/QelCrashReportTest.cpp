/*
 * Tests the report mode of the crash handler. It covers parsing the command line that starts
 * report mode, naming the report beside its dump, writing the report text from a dump file, and
 * completing a dump with the running process's modules. Dumps are built from crashfixture images
 * written into temporary folders. Results are read back through the same functions the handler
 * uses.
 */
#include "common/crash/QelCrashReport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/crash/CrashDump.h"
#include "common/crash/CrashFixtures.h"
#include "platform/process/Process.h"
#include "support/ChildProcess.h"

namespace {

TEST(QelCrashReport, TheCommandLineNamesTheReportMode) {
    // Layout traced here: the marker, the dump path, the process id and the log path come first,
    // and everything after "--" becomes programArguments.
    const auto r = ParseCrashReportCommandLine(
        {"--crash-report", "a_c0_p0[x].dmp", "123", "data\\QelGame.log", "--", "--answer", "dont-send", "null-write"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->dumpPath, "a_c0_p0[x].dmp");
    EXPECT_EQ(r->processId, 123u);
    EXPECT_EQ(r->logPath, "data\\QelGame.log");
    EXPECT_EQ(r->programArguments, (std::vector<std::string>{"--answer", "dont-send", "null-write"}));

    // Each of these is rejected: no marker, a process id with trailing letters, a process id of 0,
    // an empty dump path, and too few arguments. An empty log path is accepted, and with no "--"
    // programArguments stays empty.
    EXPECT_FALSE(ParseCrashReportCommandLine({"LAUNCH_TOKEN"}).has_value());
    EXPECT_FALSE(ParseCrashReportCommandLine({"--crash-report", "d.dmp", "12x", ""}).has_value());
    EXPECT_FALSE(ParseCrashReportCommandLine({"--crash-report", "d.dmp", "0", ""}).has_value());
    EXPECT_FALSE(ParseCrashReportCommandLine({"--crash-report", "", "5", ""}).has_value());
    EXPECT_FALSE(ParseCrashReportCommandLine({"--crash-report", "d.dmp"}).has_value());
    const auto noLog = ParseCrashReportCommandLine({"--crash-report", "d.dmp", "5", ""});
    ASSERT_TRUE(noLog.has_value());
    EXPECT_TRUE(noLog->programArguments.empty());
}

TEST(QelCrashReport, TheReportLiesBesideTheDump) {
    // The extension after the last dot in the path is replaced by .txt; a path with no dot gets
    // .txt appended.
    EXPECT_EQ(CrashReportPathFor("f_c0_p0[20240102 03-04-05].dmp"), "f_c0_p0[20240102 03-04-05].txt");
    EXPECT_EQ(CrashReportPathFor("/a.b/name"), "/a.txt");
    EXPECT_EQ(CrashReportPathFor("noext"), "noext.txt");
}

TEST(QelCrashReport, TypedTextFollowsTheStoredReport) {
    testsupport::TempFolder dir("crash_report");
    auto d = crashfixture::AccessViolation();
    d->userReportUnits = 6;
    // The 12 bytes are the six UTF-16 units of "stored", matching userReportUnits.
    std::memcpy(d->userReport, u"stored", 12);
    const std::vector<uint8_t> image = crashfixture::Image(*d);
    const std::string dump = (dir.Path() / "x.dmp").string();
    { std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size())); }

    ASSERT_TRUE(WriteCrashReportFile(dump, u"typed"));
    const std::string report = testsupport::ReadFileText(dir.Path() / "x.txt");
    const std::string banner = "\r\n=============== [User Report] ===============\r\n";
    // The report ends with the stored text, a CRLF and then the typed text, all framed by two
    // copies of the banner.
    EXPECT_TRUE(report.ends_with(banner + "stored\r\ntyped" + banner)) << report;

    // A missing file and a file that does not parse as a dump both make the write fail.
    EXPECT_FALSE(WriteCrashReportFile((dir.Path() / "missing.dmp").string(), u""));
    { std::ofstream(dir.Path() / "bad.dmp") << "not a dump"; }
    EXPECT_FALSE(WriteCrashReportFile((dir.Path() / "bad.dmp").string(), u""));
}

// A file larger than any dump the handler writes is refused before it is read.
TEST(QelCrashReport, AFileLargerThanAnyDumpIsNotRead) {
    testsupport::TempFolder dir("crash_large");
    const std::string path = (dir.Path() / "large.dmp").string();
    { std::ofstream create(path); }
    // resize_file grows the empty file to one byte over CrashDumpMaxBytes without writing any
    // content.
    std::filesystem::resize_file(path, CrashDumpMaxBytes() + 1);
    std::string debug;
    // The debug sink is swapped for a capture and restored afterwards, so the refusal message can
    // be checked.
    const plat::DebugSink old = plat::SetDebugOutputSink([&](std::string_view s) { debug += s; });
    EXPECT_FALSE(WriteCrashReportFile(path, u""));
    EXPECT_FALSE(CompleteCrashDump(path, uint32_t(::getpid())));
    plat::SetDebugOutputSink(old);
    EXPECT_NE(debug.find("[QelCrashReport] bad dump '" + path + "' larger than any dump"), std::string::npos) << debug;
    // A refused dump leaves no report file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "large.txt"));
}

TEST(QelCrashReport, CompletingADumpAddsTheModulesOfTheProcess) {
    testsupport::TempFolder dir("crash_modules");
    auto d = crashfixture::AccessViolation();
    // The module count is set to 0, so any module found afterwards was added from the live
    // process.
    d->moduleCount = 0;
    const std::vector<uint8_t> image = crashfixture::Image(*d);
    const std::string dump = (dir.Path() / "m.dmp").string();
    { std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size())); }
    ASSERT_TRUE(CompleteCrashDump(dump, uint32_t(::getpid())));
    const std::string bytes = testsupport::ReadFileText(dump);
    const auto back = ReadCrashDump(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), nullptr);
    ASSERT_NE(back, nullptr);
    bool self = false;
    for (uint32_t i = 0; i < back->moduleCount; ++i)
        self = self || std::string(back->modules[i].path).ends_with("/common_tests");
    EXPECT_TRUE(self);
}

}  // namespace
