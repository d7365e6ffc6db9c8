// testserver SCRIPT: runs a scripted test server on 127.0.0.1 with a port the system
// chooses, prints "listening 127.0.0.1:PORT", then "passed" or "failed: ..." when the
// script ends. Exits with 0 when the script passed. A script of several servers ("server
// NAME" lines) prints "listening NAME 127.0.0.1:PORT" for each, then the verdict of all.
#include <cstdio>
#include <string>

#include "common/string/MoString.h"
#include "platform/fs/File.h"
#include "testserver/ScriptedTestServer.h"
#include "testserver/TestServerRun.h"
#include "testserver/TestServerScript.h"
#include "toolsupport/ToolFiles.h"

namespace {
const char kUsage[] =
    "usage: testserver SCRIPT\n"
    "a script of several servers (\"server NAME\" lines) prints \"listening NAME 127.0.0.1:PORT\"\n"
    "for each\n"
    "exit codes: 0 the script passed, 1 it failed, 2 bad command line, or a script that cannot be\n"
    "read or parsed, or no port to listen on\n";
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(kTestServerScriptGrammar, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        std::fputs(kTestServerScriptGrammar, stderr);
        return 2;
    }
    plat::File file;
    if (!file.Open(Utf8ToWide(argv[1]), "rb")) {
        std::fprintf(stderr, "testserver: %s: %s\n", argv[1], toolfiles::WhyUnreadable(argv[1]).c_str());
        return 2;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = file.Read(chunk, 1, sizeof chunk)) > 0) text.append(chunk, n);
    std::unique_ptr<TestServerRun> run;
    std::string error;
    TestServerOptions options;
    options.stepTimeoutMs = 60000;
    if (!TestServerRun::Parse(text, &run, &error, options)) {
        std::fprintf(stderr, "testserver: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    if (!run->Start()) {
        std::fprintf(stderr, "testserver: cannot listen on 127.0.0.1\n");
        return 2;
    }
    for (size_t i = 0; i < run->Count(); ++i) {
        if (run->Name(i).empty())
            std::printf("listening 127.0.0.1:%u\n", unsigned(run->Server(i).Port()));
        else
            std::printf("listening %s 127.0.0.1:%u\n", run->Name(i).c_str(), unsigned(run->Server(i).Port()));
    }
    std::fflush(stdout);
    run->Wait(plat::kInfinite);
    if (run->Passed()) {
        std::printf("passed\n");
        return 0;
    }
    std::printf("failed: %s\n", run->Failure().c_str());
    return 1;
}
