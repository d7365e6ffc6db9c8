// The crash notice end to end: crashprobe connects the client's network object to the
// scripted game server with a packet sender and faults; the server must hear 67/32 before
// the connection ends unless the sender is not ready or the faulting thread holds the
// client's lock, and the dump and report are written either way.
#include <gtest/gtest.h>

#include <csignal>

#include "testserver/ScriptedTestServer.h"
#include "tools/crash/CrashProbeTestSupport.h"

namespace {

using crashtest::ProbeFolder;
using crashtest::ProbeRun;

TEST(CrashNotice, TheGameServerHearsOfTheFaultWhenTheSenderCanSend) {
    struct Case {
        const char* name;
        std::vector<std::string> blocked;
        bool notified;
    };
    const Case cases[] = {
        {"ready", {}, true},
        {"not ready", {"--notice-blocked", "not-ready"}, false},
        {"client lock held by the faulting thread", {"--notice-blocked", "client-lock"}, false},
    };
    ProbeFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Clear();
        TestServerScript script;
        script.Accept();
        if (c.notified) script.Expect(67, 32);
        script.ExpectClosed();
        TestServerOptions options;
        options.stepTimeoutMs = 120000;  // the report process runs before the connection ends
        ScriptedTestServer server(std::move(script), options);
        ASSERT_TRUE(server.Start());
        std::vector<std::string> args{"--game-server", std::to_string(server.Port())};
        args.insert(args.end(), c.blocked.begin(), c.blocked.end());
        args.push_back("null-write");
        const ProbeRun r = folder.Run(args);
        ASSERT_FALSE(r.result.timedOut);
        EXPECT_EQ(r.result.signal, SIGSEGV);
        EXPECT_EQ(r.dumps.size(), 1u);
        EXPECT_EQ(r.reports.size(), 1u);
        ASSERT_TRUE(server.Wait(60000));
        EXPECT_TRUE(server.Passed()) << server.Failure();
        server.Stop();
    }
}

TEST(CrashNotice, ProbeArgumentsForTheGameServer) {
    ProbeFolder folder;
    EXPECT_EQ(folder.Run({"--game-server", "0", "null-write"}).result.exitCode, 3);
    EXPECT_EQ(folder.Run({"--notice-blocked", "not-ready", "null-write"}).result.exitCode, 3);
    EXPECT_EQ(folder.Run({"--game-server", "1", "--notice-blocked", "never", "null-write"}).result.exitCode, 3);
}

}  // namespace
