/*
 * Tests the upload of a crash report, its dump and a copy of the game log to an FTP test server.
 * SetUp writes the three local files into a temporary folder and installs a hook that records each
 * diagnostic line; TearDown puts the previous hook back. Start launches the server over a root
 * that holds Client_Dump unless told not to. Upload passes the fixed version string with the three
 * paths. Uploaded gives where a sent file should land: under Client_Dump, in a folder named after
 * the version.
 */
#include "common/crash/ErrorReportUpload.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/text/Unicode.h"
#include "support/TestServers.h"

namespace {

using testsupport::ReadFileText;
using testsupport::TempFolder;
using testsupport::TestServer;

const char16_t* kVersion = u"LORVANE_ZNR 3.8.0.0_1200726_v1";

// Every line passed to the diagnostic hook collects here. SetUp clears it, because Record keeps no
// state of its own.
std::vector<std::u16string> g_diagnostics;
void Record(const char16_t* text) { g_diagnostics.push_back(text); }

class ErrorReportUpload : public testing::Test {
protected:
    void SetUp() override {
        g_diagnostics.clear();
        previous_ = SetCrashDiagnosticHook(Record);
        dump_ = (local_.Path() / "f_c0_p0[20240102 03-04-05].dmp").string();
        report_ = (local_.Path() / "f_c0_p0[20240102 03-04-05].txt").string();
        log_ = (local_.Path() / "QelGame.log").string();
        // The dump body contains zero bytes, so its length of 7 is given explicitly; without it
        // the string would end at the first zero.
        std::ofstream(dump_, std::ios::binary) << std::string("QCDM\0\1\2", 7);
        std::ofstream(report_, std::ios::binary) << "caused ...\r\n";
        std::ofstream(log_, std::ios::binary) << "\xff\xfelog";
    }
    void TearDown() override { SetCrashDiagnosticHook(previous_); }
    void Start(TestServer::FtpOptions o, bool withClientDump = true) {
        // Without Client_Dump on the server the upload is expected to send nothing, as the third
        // test checks.
        if (withClientDump) std::filesystem::create_directories(server_root_.Path() / "Client_Dump");
        server_ = TestServer::Ftp(server_root_.Path(), record_.Path() / "commands.txt", o);
        ASSERT_NE(server_, nullptr);
    }
    ErrorReportUploadResult Upload(const std::string& server) {
        return UploadErrorReport(server, kVersion, report_, dump_, log_);
    }
    std::filesystem::path Uploaded(const std::string& name) const {
        // The version folder's name is the version string converted to UTF-8.
        return server_root_.Path() / "Client_Dump" / plat::Utf16ToUtf8Lossy(kVersion) / name;
    }

    TempFolder local_{"upload_local"};
    TempFolder server_root_{"upload_server"};
    TempFolder record_{"upload_record"};
    std::unique_ptr<TestServer> server_;
    std::string dump_, report_, log_;
    QelCrashDiagnosticHook previous_ = nullptr;
};

TEST_F(ErrorReportUpload, ReportDumpAndLogCopyGoIntoTheVersionFolder) {
    Start({});
    // A version folder that already exists is used as it is.
    std::filesystem::create_directories(server_root_.Path() / "Client_Dump" / plat::Utf16ToUtf8Lossy(kVersion));
    const ErrorReportUploadResult r = Upload(server_->Address());
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(r.reportSent);
    EXPECT_TRUE(r.dumpSent);
    EXPECT_TRUE(r.logSent);
    // The server copies must match the local files byte for byte; the log copy is named after the
    // dump with "_QelGame.log" appended.
    EXPECT_EQ(ReadFileText(Uploaded("f_c0_p0[20240102 03-04-05].txt")), ReadFileText(report_));
    EXPECT_EQ(ReadFileText(Uploaded("f_c0_p0[20240102 03-04-05].dmp")), ReadFileText(dump_));
    EXPECT_EQ(ReadFileText(Uploaded("f_c0_p0[20240102 03-04-05].dmp_QelGame.log")), ReadFileText(log_));
    EXPECT_FALSE(std::filesystem::exists(dump_ + "_QelGame.log")) << "the copy is deleted";
    EXPECT_TRUE(std::filesystem::exists(dump_)) << "the caller deletes what was sent";
    // There are three identical success lines, one per file sent.
    EXPECT_EQ(g_diagnostics, std::vector<std::u16string>(3, u"전송 성공 ~~~ \n"));
    const std::string commands = server_->Commands();
    // The session logs in anonymously and changes into /Client_Dump before storing.
    EXPECT_NE(commands.find("USER anonymous\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("CWD /Client_Dump\n"), std::string::npos) << commands;
    // The report goes first, then the dump.
    EXPECT_LT(commands.find(".txt\n"), commands.find(".dmp\n")) << commands;
}

TEST_F(ErrorReportUpload, ARefusedStoreIsReportedPerFile) {
    // The server turns down every STOR, while login and directory changes still succeed.
    Start({.refuseStore = true});
    const ErrorReportUploadResult r = Upload(server_->Address());
    EXPECT_TRUE(r.connected);
    EXPECT_FALSE(r.reportSent);
    EXPECT_FALSE(r.dumpSent);
    EXPECT_FALSE(r.logSent);
    // Each failed file gives two lines, an error line and then its local path. The paths sit at
    // indexes 1, 3 and 5, and only the first error line's text is checked.
    ASSERT_EQ(g_diagnostics.size(), 6u);
    EXPECT_EQ(g_diagnostics[0], u"전송 에러 12003 \n");
    EXPECT_EQ(g_diagnostics[1], plat::Utf8ToUtf16(report_ + "\n").value());
    EXPECT_EQ(g_diagnostics[3], plat::Utf8ToUtf16(dump_ + "\n").value());
    EXPECT_EQ(g_diagnostics[5], plat::Utf8ToUtf16(dump_ + "_QelGame.log\n").value());
}

TEST_F(ErrorReportUpload, WithoutClientDumpOrAServerNothingIsSent) {
    // Client_Dump is missing, so connected is false, no STOR reaches the server and no diagnostic
    // is recorded.
    Start({}, false);
    ErrorReportUploadResult r = Upload(server_->Address());
    EXPECT_FALSE(r.connected);
    EXPECT_FALSE(r.reportSent || r.dumpSent || r.logSent);
    EXPECT_EQ(server_->Commands().find("STOR"), std::string::npos);
    EXPECT_TRUE(g_diagnostics.empty());

    // No server listens on an unused port, so the connection fails, and no log copy is left beside
    // the dump.
    r = Upload("127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    EXPECT_FALSE(r.connected);
    EXPECT_FALSE(std::filesystem::exists(dump_ + "_QelGame.log"));
}

}  // namespace
