// The report process's dialog and upload, end to end: crashprobe faults, its report
// process answers the dialog from the headless script and uploads to a local FTP server.
#include <gtest/gtest.h>


#include "support/TestServers.h"
#include "tools/crash/CrashProbeTestSupport.h"

namespace {

using crashtest::ProbeFolder;
using crashtest::ProbeRun;
using testsupport::ReadFileText;
using testsupport::TempFolder;
using testsupport::TestServer;

// UploadedFiles looks only in this folder under the server root's Client_Dump, so uploads placed
// anywhere else on the server are not counted and a missing folder gives an empty list.
const std::string kVersionFolder = "LORVANE_ZNR 3.8.0.0_1200726_v1";

// Each test gets its own probe folder, an FTP root that the server serves and a separate folder
// for the server's command record; server_ stays null until Start runs.
class CrashUpload : public testing::Test {
protected:
    // Client_Dump is made before the server starts over root_, so the server sees it from the
    // first command; passing false leaves the root without it.
    void Start(TestServer::FtpOptions o, bool withClientDump = true) {
        if (withClientDump) std::filesystem::create_directories(root_.Path() / "Client_Dump");
        // The server writes every command it receives to commands.txt, which Commands() returns,
        // so a test can check that nothing or no STOR reached it.
        server_ = TestServer::Ftp(root_.Path(), record_.Path() / "commands.txt", o);
        ASSERT_NE(server_, nullptr);
    }
    std::vector<std::filesystem::path> UploadedFiles() const {
        std::vector<std::filesystem::path> files;
        const auto dir = root_.Path() / "Client_Dump" / kVersionFolder;
        if (std::filesystem::exists(dir))
            for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
        // The sort gives a fixed order that the tests index into: for a stem "x", "x.dmp" comes
        // before "x.dmp_QelGame.log" because it is a prefix of it, and both come before "x.txt"
        // because 'd' sorts before 't'.
        std::sort(files.begin(), files.end());
        return files;
    }

    ProbeFolder probe_;
    TempFolder root_{"crash_upload_root"};
    TempFolder record_{"crash_upload_record"};
    std::unique_ptr<TestServer> server_;
};

// The "send:" answer makes the report process send and type the text after the colon; the crash
// itself comes from the "null-write" argument.
TEST_F(CrashUpload, SendUploadsTheReportWithTheTypedTextTheDumpAndTheLog) {
    Start({});
    const ProbeRun r = probe_.Run({"--report-server", server_->Address(), "--answer",
                                   "send:The game stopped when I opened the map.", "null-write"});
    EXPECT_EQ(r.result.signal, SIGSEGV);
    // After a successful send the dump and report are gone from the probe folder, so only the
    // server's copies can be checked.
    EXPECT_TRUE(r.dumps.empty()) << "sent files are deleted";
    EXPECT_TRUE(r.reports.empty());
    const std::vector<std::filesystem::path> files = UploadedFiles();
    ASSERT_EQ(files.size(), 3u) << server_->Commands();
    // The three uploads share one stem, taken from the sorted first file, the dump.
    const std::string stem = files[0].stem().string();
    EXPECT_EQ(files[0].filename().string(), stem + ".dmp");
    EXPECT_EQ(files[1].filename().string(), stem + ".dmp_QelGame.log");
    EXPECT_EQ(files[2].filename().string(), stem + ".txt");
    const std::string report = ReadFileText(files[2]);
    // The typed text sits between two copies of this CRLF banner at the very end of the report,
    // right after the preceding section's closing "] =====" line.
    const std::string banner = "\r\n=============== [User Report] ===============\r\n";
    EXPECT_TRUE(report.ends_with("] =====\r\n" + banner + "The game stopped when I opened the map." + banner))
        << report;
    // The explicit length of 22 keeps the zero byte after each bracketed character, which a plain
    // C string would cut at the first zero.
    EXPECT_NE(ReadFileText(files[1]).find(std::string("[\0c\0r\0a\0s\0h\0p\0r\0o\0b\0e\0]", 22)), std::string::npos)
        << "the game log's copy holds its lines";
    // The dump file begins with the four bytes "QCDM".
    EXPECT_EQ(ReadFileText(files[0]).substr(0, 4), "QCDM") << "the dump";
    // The log copy made next to the probe for the upload is removed once it has been sent.
    EXPECT_FALSE(std::filesystem::exists(probe_.Path() / (stem + ".dmp_QelGame.log")));
}

// With "dont-send" the report process never contacts the server, and it still removes the local
// dump and report.
TEST_F(CrashUpload, DontSendUploadsNothingAndDeletesTheFiles) {
    Start({});
    const ProbeRun r = probe_.Run({"--report-server", server_->Address(), "--answer", "dont-send", "null-write"});
    EXPECT_EQ(r.result.signal, SIGSEGV);
    EXPECT_TRUE(r.dumps.empty());
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(server_->Commands(), "") << "the server heard nothing";
}

// One failed-upload setup: clientDump says whether the server root has Client_Dump, refuseStore
// makes the server refuse STOR, and server false means no server listens at all.
struct FailedCase {
    const char* what;
    bool clientDump;
    bool refuseStore;
    bool server;
};
const FailedCase kFailures[] = {
    {"no Client_Dump on the server", false, false, true},
    {"a refused store", true, true, true},
    {"no server at all", true, false, false},
};

// Each failure case runs in fresh temporary folders, with probe_.Clear() emptying the probe folder
// so the counts of one case do not carry into the next.
TEST_F(CrashUpload, FilesThatWereNotSentStay) {
    for (const FailedCase& c : kFailures) {
        SCOPED_TRACE(c.what);
        probe_.Clear();
        TempFolder root("crash_upload_failed");
        TempFolder record("crash_upload_failed_record");
        if (c.clientDump) std::filesystem::create_directories(root.Path() / "Client_Dump");
        std::unique_ptr<TestServer> server =
            c.server ? TestServer::Ftp(root.Path(), record.Path() / "c.txt", {.refuseStore = c.refuseStore}) : nullptr;
        // With no server, the address is a loopback port reported unused, so the connection
        // attempt fails.
        const std::string address = server ? server->Address() : "127.0.0.1:" + std::to_string(testsupport::UnusedPort());
        const ProbeRun r = probe_.Run({"--report-server", address, "--answer", "send:text", "null-write"});
        EXPECT_EQ(r.result.signal, SIGSEGV);
        EXPECT_EQ(r.dumps.size(), 1u);
        EXPECT_EQ(r.reports.size(), 1u);
        // When Client_Dump is missing no STOR should be tried; a refused store does send STOR, so
        // that case skips this check.
        if (server && !c.refuseStore) {
            EXPECT_EQ(server->Commands().find("STOR"), std::string::npos) << server->Commands();
        }
    }
}

// Without an --answer the headless dialog cannot be answered, so nothing reaches the server and
// the dump and report both stay.
TEST_F(CrashUpload, WhenTheDialogCannotBeShownNothingIsSentAndBothFilesStay) {
    Start({});
    const ProbeRun r = probe_.Run({"--report-server", server_->Address(), "null-write"});
    EXPECT_EQ(r.result.signal, SIGSEGV);
    EXPECT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(server_->Commands(), "");
}

}  // namespace
