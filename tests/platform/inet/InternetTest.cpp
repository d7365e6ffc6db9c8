/*
 * Tests the WinINet-style HTTP and FTP client against local test servers that are started for each
 * test. InternetHttp serves a temporary folder over HTTP and opens a direct session in SetUp.
 * InternetFtp does the same in Start, which each test calls with the server options it needs; it
 * also sets connect and receive timeouts and records the commands the server receives. Handles
 * nest: a session from InternetOpenA, an FTP connection from InternetConnectA, and file handles
 * from InternetOpenUrlA or FtpOpenFileA, each closed with InternetCloseHandle. Every failure is
 * read back through GetLastError.
 */
#include "platform/inet/Internet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/process/LastError.h"
#include "support/TestServers.h"

namespace {

using testsupport::TempFolder;
using testsupport::TestServer;

// Builds bytes that vary, so a misplaced or repeated chunk shows up. Byte i is 'a' + (7i + i/26)
// mod 26: i=0 gives 'a', i=1 gives 'h', and i=26 gives (182+1) mod 26 = 1, which is 'b'.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 26) % 26);
    return s;
}

// The temporary stream writes the bytes unchanged and is closed at the end of the statement.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Reads until a call fails or returns zero bytes, which marks the end of the body. The 777-byte
// buffer does not divide sizes such as 10000, so the last read is a short one.
std::string ReadAll(plat::HINTERNET f) {
    std::string out;
    char buf[777];
    uint32_t n = 0;
    while (plat::InternetReadFile(f, buf, sizeof buf, &n) && n) out.append(buf, n);
    return out;
}

class InternetHttp : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(root_.Path() / "movie.swf", Pattern(10000));
        // Serves root_ over HTTP. SetUp fails the test if the server or the session cannot be
        // made.
        server_ = TestServer::Http(root_.Path());
        ASSERT_NE(server_, nullptr);
        // An empty agent string and direct access, with no proxy.
        session_ = plat::InternetOpenA("", plat::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        ASSERT_NE(session_, nullptr);
    }
    // Only the session is closed here; each test closes its own file handles.
    void TearDown() override { plat::InternetCloseHandle(session_); }
    std::string Url(const std::string& name) const { return "http://" + server_->Address() + "/" + name; }

    TempFolder root_{"inet_http"};
    std::unique_ptr<TestServer> server_;
    plat::HINTERNET session_ = nullptr;
};

TEST_F(InternetHttp, ABodyIsReadWholeWithItsLengthAndSeeks) {
    // A proxy in the environment is not used.
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    plat::HINTERNET f = plat::InternetOpenUrlA(session_, Url("movie.swf").c_str(), nullptr, 0, 0, 0);
    ::unsetenv("http_proxy");
    ASSERT_NE(f, nullptr) << plat::GetLastError();
    // Seeking 0 from the end returns the body length, 10000, and seeking back to 0 lets the whole
    // body be read.
    EXPECT_EQ(plat::InternetSetFilePointer(f, 0, nullptr, plat::FILE_END, 0), 10000u);
    EXPECT_EQ(plat::InternetSetFilePointer(f, 0, nullptr, plat::FILE_BEGIN, 0), 0u);
    EXPECT_EQ(ReadAll(f), Pattern(10000));
    // After the full read the position is 10000. Seeking -10 from there gives 9990, and the next
    // read returns only the last 10 bytes, though 16 were asked for.
    EXPECT_EQ(plat::InternetSetFilePointer(f, -10, nullptr, plat::FILE_CURRENT, 0), 9990u);
    char tail[16];
    uint32_t n = 0;
    ASSERT_TRUE(plat::InternetReadFile(f, tail, sizeof tail, &n));
    EXPECT_EQ(std::string(tail, n), Pattern(10000).substr(9990));
    // Seeking past the end or before the start fails with INVALID_SET_FILE_POINTER and
    // invalid-parameter.
    EXPECT_EQ(plat::InternetSetFilePointer(f, 1, nullptr, plat::FILE_END, 0), plat::INVALID_SET_FILE_POINTER);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
    EXPECT_EQ(plat::InternetSetFilePointer(f, -1, nullptr, plat::FILE_BEGIN, 0), plat::INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(plat::InternetCloseHandle(f));
    // A second close of the same handle fails with invalid-handle.
    EXPECT_FALSE(plat::InternetCloseHandle(f));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidHandle);
}

TEST_F(InternetHttp, ErrorPagesHugeBodiesAndDeadServersFailTheOpen) {
    // A 404 reply fails the open, and the HTTP status itself becomes the last error.
    EXPECT_EQ(plat::InternetOpenUrlA(session_, Url("missing.swf").c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), 404u);

    // Sparse: no disk space, but the server sends every byte.
    std::filesystem::resize_file((std::ofstream(root_.Path() / "huge.bin"), root_.Path() / "huge.bin"),
                                 plat::kInternetMaxBody + 1);
    // The comma expression creates huge.bin and then sizes it, leaving a sparse file one byte over
    // kInternetMaxBody. A body that big fails the open with not-enough-memory.
    EXPECT_EQ(plat::InternetOpenUrlA(session_, Url("huge.bin").c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorNotEnoughMemory);

    // UnusedPort gives a port with no listener, so the connect fails with cannot-connect.
    const std::string dead = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/x";
    EXPECT_EQ(plat::InternetOpenUrlA(session_, dead.c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_CANNOT_CONNECT);

    // A scheme other than those the client knows fails with unrecognized-scheme.
    EXPECT_EQ(plat::InternetOpenUrlA(session_, "gopher://host/x", nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_UNRECOGNIZED_SCHEME);
}

class InternetFtp : public testing::Test {
protected:
    void Start(TestServer::FtpOptions o) {
        std::filesystem::create_directories(root_.Path() / "files" / "sub");
        WriteFile(root_.Path() / "top.swf", Pattern(3000));
        WriteFile(root_.Path() / "files" / "sub" / "in sub.swf", Pattern(50));
        server_ = TestServer::Ftp(root_.Path(), record_.Path() / "commands.txt", o);
        ASSERT_NE(server_, nullptr);
        session_ = plat::InternetOpenA("", plat::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        // Timeouts are given in milliseconds, so a stalled server cannot hang a test for long.
        const uint32_t ms = 10000;
        ASSERT_TRUE(plat::InternetSetOptionA(session_, plat::INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms));
        ASSERT_TRUE(plat::InternetSetOptionA(session_, plat::INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &ms, sizeof ms));
    }
    // A null user and password log in anonymously, as the recorded 'USER anonymous' shows. The
    // passive argument only chooses whether INTERNET_FLAG_PASSIVE is passed.
    plat::HINTERNET Connect(bool passive) {
        return plat::InternetConnectA(session_, server_->Address().c_str(), plat::INTERNET_DEFAULT_FTP_PORT, nullptr,
                                      nullptr, plat::INTERNET_SERVICE_FTP, passive ? plat::INTERNET_FLAG_PASSIVE : 0,
                                      0);
    }
    // session_ stays null if Start was never called, or if the server failed before the session
    // was opened.
    void TearDown() override {
        if (session_) plat::InternetCloseHandle(session_);
    }

    TempFolder root_{"inet_ftp_root"};
    TempFolder record_{"inet_ftp_record"};
    std::unique_ptr<TestServer> server_;
    plat::HINTERNET session_ = nullptr;
};

// The connection starts in '/'. After changing to 'files', a relative name is sent joined to the
// current folder, as the recorded 'RETR /files/sub/in sub.swf' shows, and the space in the name
// survives.
TEST_F(InternetFtp, FilesAreReadByAbsoluteAndRelativeNames) {
    Start({});
    plat::HINTERNET c = Connect(true);
    ASSERT_NE(c, nullptr) << plat::GetLastError();
    char dir[64];
    uint32_t len = sizeof dir;
    ASSERT_TRUE(plat::FtpGetCurrentDirectoryA(c, dir, &len));
    EXPECT_STREQ(dir, "/");

    plat::HINTERNET f = plat::FtpOpenFileA(c, "/top.swf", plat::GENERIC_READ, plat::FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(f, nullptr) << plat::GetLastError();
    // The size is known before any data is read.
    EXPECT_EQ(plat::FtpGetFileSize(f, nullptr), 3000u);
    EXPECT_EQ(ReadAll(f), Pattern(3000));
    plat::InternetCloseHandle(f);

    ASSERT_TRUE(plat::FtpSetCurrentDirectoryA(c, "files"));
    f = plat::FtpOpenFileA(c, "sub/in sub.swf", plat::GENERIC_READ, plat::FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(f, nullptr) << plat::GetLastError();
    EXPECT_EQ(ReadAll(f), Pattern(50));
    plat::InternetCloseHandle(f);

    EXPECT_EQ(plat::FtpOpenFileA(c, "/nothing.swf", plat::GENERIC_READ, plat::FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
    // The server's refusal surfaces as extended-error rather than as a specific code.
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_FALSE(plat::FtpSetCurrentDirectoryA(c, "/no such folder"));
    len = sizeof dir;
    ASSERT_TRUE(plat::FtpGetCurrentDirectoryA(c, dir, &len));
    // The failed change of folder left the current folder at '/files'.
    EXPECT_STREQ(dir, "/files");
    plat::InternetCloseHandle(c);

    const std::string commands = server_->Commands();
    EXPECT_NE(commands.find("USER anonymous\n"), std::string::npos) << commands;
    // 'TYPE I' is the binary transfer type, which FTP_TRANSFER_TYPE_BINARY requests.
    EXPECT_NE(commands.find("TYPE I\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("RETR /files/sub/in sub.swf\n"), std::string::npos) << commands;
}

// With passive mode refused by the server, opening a file over a passive connection fails. A
// connection made without the flag uses an active data connection, announced with EPRT for IPv4 on
// 127.0.0.1.
TEST_F(InternetFtp, ARefusedPassiveModeFailsUntilActiveIsUsed) {
    Start({.refusePassive = true});
    plat::HINTERNET passive = Connect(true);
    ASSERT_NE(passive, nullptr);
    EXPECT_EQ(plat::FtpOpenFileA(passive, "/top.swf", plat::GENERIC_READ, plat::FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
    plat::InternetCloseHandle(passive);
    plat::HINTERNET active = Connect(false);
    ASSERT_NE(active, nullptr);
    plat::HINTERNET f = plat::FtpOpenFileA(active, "/top.swf", plat::GENERIC_READ, plat::FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(f, nullptr) << plat::GetLastError();
    EXPECT_EQ(ReadAll(f), Pattern(3000));
    plat::InternetCloseHandle(f);
    plat::InternetCloseHandle(active);
    EXPECT_NE(server_->Commands().find("EPRT |1|127.0.0.1|"), std::string::npos) << server_->Commands();
}

TEST_F(InternetFtp, FoldersAreMadeAndFilesStored) {
    Start({});
    plat::HINTERNET c = Connect(true);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(plat::FtpSetCurrentDirectoryA(c, "/files"));
    // Creating the same folder a second time fails with extended-error.
    EXPECT_TRUE(plat::FtpCreateDirectoryA(c, "LORVANE_ZNR 3.8"));
    EXPECT_FALSE(plat::FtpCreateDirectoryA(c, "LORVANE_ZNR 3.8"));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_EXTENDED_ERROR);
    ASSERT_TRUE(plat::FtpSetCurrentDirectoryA(c, "LORVANE_ZNR 3.8"));
    // The name has spaces and brackets, and the stored file ends in CR LF, NUL and 0xFF. A binary
    // store must keep all of them, which the comparison with the server's copy checks.
    const std::filesystem::path local = record_.Path() / "x_c0_p0[20240102 03-04-05].dmp";
    WriteFile(local, Pattern(4096) + std::string("\r\n\0\xff", 4));
    EXPECT_TRUE(plat::FtpPutFileA(c, local.string().c_str(), local.filename().string().c_str(),
                                  plat::FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(testsupport::ReadFileText(root_.Path() / "files" / "LORVANE_ZNR 3.8" / local.filename()),
              testsupport::ReadFileText(local));
    // Storing a missing local file fails. A folder name that contains CR LF must be refused.
    EXPECT_FALSE(plat::FtpPutFileA(c, (record_.Path() / "missing").string().c_str(), "m",
                                   plat::FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_FALSE(plat::FtpCreateDirectoryA(c, "bad\r\nDELE x"));
    plat::InternetCloseHandle(c);
}

TEST_F(InternetFtp, ARefusedStoreAndAMissingServerFail) {
    Start({.refuseStore = true});
    plat::HINTERNET c = Connect(true);
    ASSERT_NE(c, nullptr);
    const std::filesystem::path local = record_.Path() / "r.txt";
    WriteFile(local, "report");
    // With stores refused, the put fails with extended-error and no file appears in the server's
    // folder.
    EXPECT_FALSE(plat::FtpPutFileA(c, local.string().c_str(), "r.txt", plat::FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_FALSE(std::filesystem::exists(root_.Path() / "r.txt"));
    plat::InternetCloseHandle(c);

    // The port is part of the host string; nothing listens there, so the connect fails with
    // cannot-connect.
    const std::string dead = "127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    EXPECT_EQ(plat::InternetConnectA(session_, dead.c_str(), 21, "", "", plat::INTERNET_SERVICE_FTP,
                                     plat::INTERNET_FLAG_PASSIVE, 0),
              nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_CANNOT_CONNECT);
    // A port above 65535 in the host string is rejected as an invalid URL.
    EXPECT_EQ(plat::InternetConnectA(session_, "127.0.0.1:99999", 21, "", "", plat::INTERNET_SERVICE_FTP, 0, 0),
              nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INTERNET_INVALID_URL);
}

}  // namespace
