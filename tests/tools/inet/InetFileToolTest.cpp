/*
 * Runs InetFileMain's get command against a local HTTP test server serving a temporary folder. It
 * checks the printed length, the copied bytes, the single error line for a missing path, and the
 * exit codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "inetfile/InetFile.h"
#include "support/TestServers.h"

namespace {

TEST(InetFileTool, GetsAUrlIntoAFile) {
    testsupport::TempFolder root("inetfile_root");
    testsupport::TempFolder out("inetfile_out");
    { std::ofstream(root.Path() / "a.swf", std::ios::binary) << std::string(5000, 'q'); }
    auto server = testsupport::TestServer::Http(root.Path());
    ASSERT_NE(server, nullptr);
    std::ostringstream o, e;
    const std::string dest = (out.Path() / "copy.swf").string();
    EXPECT_EQ(InetFileMain({"get", "http://" + server->Address() + "/a.swf", dest}, o, e), 0);
    EXPECT_EQ(o.str(), "length 5000\n");
    EXPECT_EQ(e.str(), "");
    EXPECT_EQ(testsupport::ReadFileText(dest), std::string(5000, 'q'));

    std::ostringstream o2, e2;
    // A path the server lacks exits 2, with nothing on the output stream and exactly one line on
    // the error stream.
    EXPECT_EQ(InetFileMain({"get", "http://" + server->Address() + "/none.swf", dest}, o2, e2), 2);
    EXPECT_EQ(o2.str(), "");
    const std::string error = e2.str();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST(InetFileTool, HelpAndBadArguments) {
    std::ostringstream o, e;
    EXPECT_EQ(InetFileMain({"--help"}, o, e), 0);
    // No arguments, an unknown command and get without a destination all exit 3.
    EXPECT_EQ(InetFileMain({}, o, e), 3);
    EXPECT_EQ(InetFileMain({"put", "u", "f"}, o, e), 3);
    EXPECT_EQ(InetFileMain({"get", "u"}, o, e), 3);
}

}  // namespace
