// The testserver program as a later test or a developer runs it: a script file in, the
// port on its first line out, then the verdict and the exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/network/SocketTestSupport.h"
#include "support/ChildProcess.h"

namespace {

using namespace sockettest;
using testsupport::ChildProcess;
using testsupport::ProgramFolder;
using testsupport::TempFolder;

struct ProgramRun {
    ChildProcess child;
    uint16_t port = 0;
};

// Starts the program on a script with `text`; the port it listens on, or 0.
bool StartProgram(const TempFolder& folder, const std::string& text, ProgramRun* run) {
    // The script goes to script.txt in the folder. The temporary stream is flushed and closed at
    // the end of this statement, so the file is complete before the child starts.
    const auto script = folder.Path() / "script.txt";
    std::ofstream(script) << text;
    ChildProcess::Options o;
    // Standard output is piped so that ReadLine can take the port line here and, later, the
    // verdict line.
    o.pipeStdout = true;
    if (!run->child.Start({(ProgramFolder() / "testserver").string(), script.string()}, o)) return false;
    const std::optional<std::string> line = run->child.ReadLine(60000);
    const std::string prefix = "listening 127.0.0.1:";
    if (!line || line->rfind(prefix, 0) != 0) return false;
    run->port = uint16_t(std::stoi(line->substr(prefix.size())));
    return run->port != 0;
}

// Here stdout goes to out.txt instead of a pipe, because nothing is read while the child runs. The
// usage must open the output, and every grammar fragment must appear somewhere in it.
TEST(TestServerProgram, HelpGivesTheScriptsLineGrammar) {
    TempFolder folder("testserver");
    ChildProcess child;
    ChildProcess::Options o;
    o.outFile = folder.Path() / "out.txt";
    ASSERT_TRUE(child.Start({(ProgramFolder() / "testserver").string(), "--help"}, o));
    const testsupport::ChildResult r = child.Wait(60000);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: testserver SCRIPT\n", 0), 0u) << r.out;
    for (const char* line : {"  accept ", "  expect CAT SUB HEX|- ", "  send CAT SUB HEX|- [FLAGS] ", "  delay MS ",
                             "  expect-idpass CIPHER INDEX ACCOUNT PASSWORD LANGUAGE\n", "\"server NAME\""})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// The client sends 3/10 with bytes 01 02 and takes back one packet, 3/11 ff. Its close is what
// lets expect-closed finish, so the program can only print "passed" and exit 0 after that.
TEST(TestServerProgram, RunsAScriptFileAndReportsThePass) {
    TempFolder folder("testserver");
    ProgramRun run;
    ASSERT_TRUE(StartProgram(folder,
                             "accept\n"
                             "expect 3 10 0102\n"
                             "send 3 11 ff\n"
                             "expect-closed\n",
                             &run));
    RecordingSink sink;
    QeSocket socket;
    socket.SetEventSink(&sink);
    ASSERT_TRUE(socket.Connect(ScriptedTestServer::Address(), run.port));
    ASSERT_TRUE(SendRequest(socket, 3, 10, {1, 2}));
    const std::vector<Bytes> got = TakePackets(socket, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Framed(3, 11, {0xff}));
    socket.Close();
    // The verdict line is read only after the socket is closed, because the script's last step
    // waits for that close.
    EXPECT_EQ(run.child.ReadLine(60000).value_or(""), "passed");
    const testsupport::ChildResult r = run.child.Wait(60000);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
}

// The script waits for 3/10 but the client sends 3/12. The program reports a line starting
// "failed: " and exits with status 1.
TEST(TestServerProgram, AnUnexpectedPacketFailsTheRun) {
    TempFolder folder("testserver");
    ProgramRun run;
    ASSERT_TRUE(StartProgram(folder, "accept\nexpect 3 10 -\n", &run));
    QeSocket socket;
    ASSERT_TRUE(socket.Connect(ScriptedTestServer::Address(), run.port));
    ASSERT_TRUE(SendRequest(socket, 3, 12, {}));
    const std::string verdict = run.child.ReadLine(60000).value_or("");
    EXPECT_EQ(verdict.rfind("failed: ", 0), 0u) << verdict;
    const testsupport::ChildResult r = run.child.Wait(60000);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1);
    // The forced close comes last, after the program has already ended, because the server side
    // may have closed the connection by then.
    socket.CloseForce(kQeCloseOrderly);
}

// "expect 3" has too few fields on the script's second line. No port line is printed, so only
// standard error is kept, and the exit status for a script that does not parse is 2.
TEST(TestServerProgram, AScriptThatDoesNotParseIsRefused) {
    TempFolder folder("testserver");
    const auto script = folder.Path() / "bad.txt";
    std::ofstream(script) << "accept\nexpect 3\n";
    ChildProcess child;
    ChildProcess::Options o;
    o.errFile = folder.Path() / "err.txt";
    ASSERT_TRUE(child.Start({(ProgramFolder() / "testserver").string(), script.string()}, o));
    const testsupport::ChildResult r = child.Wait(60000);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

}  // namespace
