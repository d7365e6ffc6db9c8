// enginerun as CI runs it: a device loss on shader model 2, and the two start-up failures
// with their exit codes, each in a process of its own.
#include "enginerun/EngineRun.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/EngineTestSupport.h"
#include "platform/fs/FsTestSupport.h"
#include "support/ChildProcess.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ChildResult;

struct EngineRunResult {
    ChildResult result;
    std::vector<std::string> log;
    std::string logBytes;
};

EngineRunResult RunEngine(const fstest::TempDir& dir, std::vector<std::string> args) {
    ChildProcess child;
    ChildProcess::Options o;
    o.workDir = dir.Root();
    o.outFile = dir.Native("out.txt");
    o.errFile = dir.Native("err.txt");
    args.insert(args.begin(), (testsupport::ProgramFolder() / "enginerun").string());
    EngineRunResult run;
    if (!child.Start(args, o)) return run;
    run.result = child.Wait(120000);
    run.result.err = dir.ReadFile("err.txt");
    run.logBytes = dir.ReadFile("engine.log");
    run.log = enginetest::LogMessages(run.logBytes);
    return run;
}

size_t Find(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

bool Closed(const std::string& logBytes) {
    const std::string banner = "::::End Log [engine.log]::::";
    std::string narrow;
    for (size_t i = 0; i < logBytes.size(); i += 2) narrow += logBytes[i];
    return narrow.find(banner) != std::string::npos;
}

TEST(EngineRun, ShaderModel2SurvivesADeviceLossAtFrame30) {
    fstest::TempDir dir;
    const EngineRunResult run = RunEngine(dir, {"--profile", "sm2", "--frames", "40", "--lose-device-at", "30", "--log",
                                    "engine.log", "--calls", "calls.txt"});
    ASSERT_TRUE(run.result.exited) << run.result.err;
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    const size_t start = Find(run.log, "(!) QelRender::ResetDevice - START");
    const size_t end = Find(run.log, "(!) QelRender::ResetDevice - END");
    ASSERT_LT(start, run.log.size());
    ASSERT_LT(end, run.log.size());
    EXPECT_EQ(std::vector<std::string>(run.log.begin() + ptrdiff_t(start), run.log.begin() + ptrdiff_t(end + 1)),
              (std::vector<std::string>{"(!) QelRender::ResetDevice - START", "[QelRender::ReleaseRef] Start",
                                        "[QelRender::ReleaseRef] End", "QelRender::ResetDevice - Now Reset count : 1",
                                        "[QelRender::Restore] Start", "[QelRender::Restore] End",
                                        "(!) QelRender::ResetDevice - END"}));
    EXPECT_LT(Find(run.log, "== QelApp Continued =="), start);
    EXPECT_EQ(run.log.back(), "[QelVDiskMgr::DeleteAll]");
    EXPECT_TRUE(Closed(run.logBytes));
    const std::string calls = dir.ReadFile("calls.txt");
    EXPECT_NE(calls.find("Present() -> DEVICELOST\n"), std::string::npos);
    EXPECT_NE(calls.find("\nReset()\n"), std::string::npos);
}

TEST(EngineRun, PixelShader14EndsWithExitCode2) {
    fstest::TempDir dir;
    const EngineRunResult run = RunEngine(dir, {"--profile", "ps14", "--log", "engine.log"});
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitCode, 2);
    EXPECT_NE(run.result.err.find("Lorvane require at least shader version 2 or later."), std::string::npos);
    EXPECT_EQ(run.log.back(), "[MessageBox] Lorvane: Failed to execute Lorvane.\nLorvane require at least shader "
                              "version 2 or later.");
    EXPECT_LT(Find(run.log, "[QelApp::Initialize] Shader version 2.0, an error less than"), run.log.size());
    EXPECT_TRUE(Closed(run.logBytes)) << "the log is closed before the process ends";
}

TEST(EngineRun, NoDeviceEndsWithExitCode1) {
    fstest::TempDir dir;
    const EngineRunResult run = RunEngine(dir, {"--profile", "nodevice", "--log", "engine.log"});
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_NE(run.result.err.find("Please install the Graphic card or Graphic card driver."), std::string::npos);
    EXPECT_LT(Find(run.log, "[QelApp::Initialize] Render Window Create Error"), run.log.size());
    EXPECT_EQ(Find(run.log, "== QelApp Continued =="), run.log.size()) << "nothing further runs";
    EXPECT_TRUE(Closed(run.logBytes));
}

TEST(EngineRun, ABadCommandLineGivesTheUsage) {
    std::string out, err;
    EXPECT_EQ(enginerun::RunEngineRun({"--profile", "sm4"}, out, err), enginerun::kUsageExit);
    EXPECT_NE(err.find("unknown profile sm4"), std::string::npos);
    EXPECT_NE(err.find("usage: enginerun"), std::string::npos);
    err.clear();
    EXPECT_EQ(enginerun::RunEngineRun({"--frames", "x"}, out, err), enginerun::kUsageExit);
    EXPECT_EQ(enginerun::RunEngineRun({"--lose-device-at"}, out, err), enginerun::kUsageExit);
    EXPECT_EQ(out, "");
    EXPECT_EQ(enginerun::RunEngineRun({"--help"}, out, err), 0);
    EXPECT_EQ(out, enginerun::Usage());
}

}  // namespace
