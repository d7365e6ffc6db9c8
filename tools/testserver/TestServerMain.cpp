// testserver SCRIPT: runs a scripted test server on 127.0.0.1 with a port the system
// chooses, prints "listening 127.0.0.1:PORT", then "passed" or "failed: ..." when the
// script ends. Exits with 0 when the script passed.
#include <cstdio>
#include <string>

#include "common/string/MoString.h"
#include "platform/fs/File.h"
#include "testserver/ScriptedTestServer.h"
#include "toolsupport/ToolFiles.h"

namespace {
const char kUsage[] =
    "usage: testserver SCRIPT\n"
    "exit codes: 0 the script passed, 1 it failed, 2 bad command line, or a script that cannot be\n"
    "read or parsed, or no port to listen on\n";
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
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
    TestServerScript script;
    std::string error;
    if (!TestServerScript::Parse(text, &script, &error)) {
        std::fprintf(stderr, "testserver: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    TestServerOptions options;
    options.stepTimeoutMs = 60000;
    ScriptedTestServer server(std::move(script), options);
    if (!server.Start()) {
        std::fprintf(stderr, "testserver: cannot listen on 127.0.0.1\n");
        return 2;
    }
    std::printf("listening 127.0.0.1:%u\n", unsigned(server.Port()));
    std::fflush(stdout);
    server.Wait(plat::kInfinite);
    if (server.Passed()) {
        std::printf("passed\n");
        return 0;
    }
    std::printf("failed: %s\n", server.Failure().c_str());
    return 1;
}
