/*
 * Tests InternetDownloader against local HTTP and FTP test servers that serve files from temporary
 * folders, and also tests its static URL cleaning and FTP URL splitting. Each network test checks
 * the open result, the reported length, reads in pieces, and the exact lines the downloader writes
 * to the debug output. DebugLines captures those lines for as long as it lives. The FTP tests
 * share a process-wide passive-mode flag, because a fallback to active mode persists across later
 * opens. For that reason the FTP fixture restores the flag after every test. The random-input test
 * checks the properties that the cleaned and split results must keep.
 */
#include "common/inet/InternetDownloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "platform/process/Process.h"
#include "support/TestServers.h"

namespace {

using testsupport::TempFolder;
using testsupport::TestServer;

// Each byte depends on its position, so a dropped, repeated or misplaced chunk changes the result.
// The char conversion keeps the low byte, and the i / 256 term shifts each 256-byte block so the
// data does not repeat. For example, byte 0 is 0, but byte 256 is (7936 + 1) mod 256 = 1.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 31 + i / 256);
    return s;
}

// Binary mode keeps the bytes untranslated. The temporary stream is flushed and closed at the end
// of the statement, before any server reads the file.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Collects what the downloader writes to the debugger output.
class DebugLines {
public:
    // Installs a sink that appends to text_ and keeps the sink it replaced. The destructor puts
    // the old sink back, so the lambda capturing this is never called after the object is gone.
    DebugLines() : previous_(plat::SetDebugOutputSink([this](std::string_view s) { text_ += s; })) {}
    ~DebugLines() { plat::SetDebugOutputSink(previous_); }
    const std::string& Text() const { return text_; }
    // This is a substring search over all captured text. The expected strings end in "\n" so that
    // a match cannot stop partway through a longer line.
    bool Has(const std::string& line) const { return text_.find(line) != std::string::npos; }

private:
    std::string text_;
    plat::DebugSink previous_;
};

class InternetDownloaderHttp : public testing::Test {
protected:
    // The file is written before the server starts on the folder. An ASSERT that fails here stops
    // the test before its body uses server_.
    void SetUp() override {
        std::filesystem::create_directories(root_.Path() / "dir");
        WriteFile(root_.Path() / "dir" / "movie.swf", Pattern(10000));
        server_ = TestServer::Http(root_.Path());
        ASSERT_NE(server_, nullptr);
    }
    // Members are destroyed in reverse order, so server_ stops before the temporary folder it
    // serves is removed.
    TempFolder root_{"downloader_http"};
    std::unique_ptr<TestServer> server_;
};

TEST_F(InternetDownloaderHttp, ACleanedUrlOpensWithItsLengthAndReadsInPieces) {
    DebugLines lines;
    const std::string clean = "http://" + server_->Address() + "/dir/movie.swf";
    // Leading blanks, backslashes and a trailing line break are cleaned away.
    const std::string messy = " \t http:\\\\" + server_->Address() + "\\dir\\movie.swf \r\n";
    InternetDownloader d;
    ASSERT_TRUE(d.Open(messy.c_str())) << lines.Text();
    // The logged URL is the cleaned form, which shows the cleaning happens before the request is
    // made.
    EXPECT_TRUE(lines.Has("InternetDownloader::Open - url '" + clean + "', length 10000\n")) << lines.Text();
    EXPECT_EQ(d.Status(), 0);
    EXPECT_STREQ(d.Agent(), "");
    EXPECT_EQ(d.Length(), 10000);
    std::string got;
    uint8_t buf[3000];
    // 10000 bytes read into a 3000-byte buffer come back as 3000, 3000, 3000, then the remaining
    // 1000. A further read still succeeds but with 0 bytes, which marks the end of the body.
    for (uint32_t expected : {3000u, 3000u, 3000u, 1000u, 0u}) {
        // n is preset to 99 so that a Read which left the count untouched would fail the check.
        uint32_t n = 99;
        ASSERT_TRUE(d.Read(sizeof buf, buf, &n));
        EXPECT_EQ(n, expected);
        got.append(reinterpret_cast<const char*>(buf), n);
    }
    EXPECT_EQ(got, Pattern(10000));
    EXPECT_TRUE(lines.Has("InternetDownloader::Read - 3000 bytes read\n"));
    EXPECT_TRUE(lines.Has("InternetDownloader::Read - 0 bytes read\n"));
    d.Close();
    // Close releases the handle, and a Read afterwards returns false and logs the error code
    // shown.
    EXPECT_EQ(d.FileHandle(), nullptr);
    uint32_t n = 0;
    EXPECT_FALSE(d.Read(1, buf, &n));
    EXPECT_TRUE(lines.Has("InternetDownloader::Read - read failed, error 6\n")) << lines.Text();
}

// A 404 page, a body larger than plat::kInternetMaxBody and a port with no listener must each make
// Open return false.
TEST_F(InternetDownloaderHttp, ErrorPagesHugeBodiesAndRefusedConnectionsOpenNothing) {
    DebugLines lines;
    const std::string missing = "http://" + server_->Address() + "/dir/missing.swf";
    InternetDownloader d;
    EXPECT_FALSE(d.Open(missing.c_str()));
    EXPECT_EQ(d.FileHandle(), nullptr);
    // The logged failure carries the HTTP status.
    EXPECT_TRUE(lines.Has("InternetDownloader::Open - url '" + missing + "', failed 404\n")) << lines.Text();

    const std::filesystem::path huge = root_.Path() / "huge.bin";
    { std::ofstream touch(huge); }
    // One byte past the limit, so the file grows without the test writing its contents. A body
    // exactly at the limit is not covered here.
    std::filesystem::resize_file(huge, plat::kInternetMaxBody + 1);
    EXPECT_FALSE(d.Open(("http://" + server_->Address() + "/huge.bin").c_str()));

    // UnusedPort supplies a port with nothing listening on it, so the connection attempt fails.
    const std::string dead = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/x.swf";
    EXPECT_FALSE(d.Open(dead.c_str()));
    EXPECT_TRUE(lines.Has("InternetDownloader::Open - url '" + dead + "', failed 12029\n")) << lines.Text();
}

class InternetDownloaderFtp : public testing::Test {
protected:
    // Options differ per test, so each test calls Start itself instead of relying on SetUp. The
    // command record lives outside the served root.
    void Start(TestServer::FtpOptions o) {
        std::filesystem::create_directories(root_.Path() / "movies" / "ui");
        WriteFile(root_.Path() / "top.swf", Pattern(3000));
        WriteFile(root_.Path() / "movies" / "ui" / "menu.swf", Pattern(70));
        server_ = TestServer::Ftp(root_.Path(), record_.Path() / "commands.txt", o);
        ASSERT_NE(server_, nullptr);
    }
    // The passive-mode flag is global, and the fallback test leaves it false. Without this reset,
    // later tests would start in active mode.
    void TearDown() override { SetInternetFtpPassive(true); }
    std::string Url(const std::string& path) const { return "ftp://" + server_->Address() + path; }

    TempFolder root_{"downloader_ftp_root"};
    TempFolder record_{"downloader_ftp_record"};
    std::unique_ptr<TestServer> server_;
};

TEST_F(InternetDownloaderFtp, FilesUnderTheHostAndInFoldersOpen) {
    Start({});
    DebugLines lines;
    InternetDownloader top;
    ASSERT_TRUE(top.Open(Url("/top.swf").c_str())) << lines.Text();
    EXPECT_EQ(top.Length(), 3000);
    // The logged tuple is host, folder, file. A file directly under the host has an empty folder.
    EXPECT_TRUE(lines.Has("InternetDownloader::Open - try FTP, open (" + server_->Address() +
                          ", , top.swf), passive 1\n"))
        << lines.Text();
    EXPECT_TRUE(lines.Has("InternetDownloader::OpenFtpFile - filesize 3000\n"));
    InternetDownloader menu;
    ASSERT_TRUE(menu.Open(Url("/movies/ui/menu.swf").c_str())) << lines.Text();
    uint8_t buf[100];
    uint32_t n = 0;
    ASSERT_TRUE(menu.Read(sizeof buf, buf, &n));
    EXPECT_EQ(n, 70u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 70), Pattern(70));
    const std::string commands = server_->Commands();
    // The server receives the full path in RETR, even though the downloader split the URL into
    // folder and file.
    EXPECT_NE(commands.find("RETR /top.swf\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("RETR /movies/ui/menu.swf\n"), std::string::npos) << commands;
    // A successful passive open leaves the global flag set.
    EXPECT_TRUE(InternetFtpPassive());
}

// The server refuses passive mode. The first open falls back to active mode and clears the global
// flag, so the second open goes straight to active mode.
TEST_F(InternetDownloaderFtp, ARefusedPassiveModeFallsBackToActiveForLaterOpensToo) {
    Start({.refusePassive = true});
    DebugLines lines;
    InternetDownloader first;
    ASSERT_TRUE(first.Open(Url("/top.swf").c_str())) << lines.Text();
    EXPECT_FALSE(InternetFtpPassive());
    InternetDownloader second;
    ASSERT_TRUE(second.Open(Url("/top.swf").c_str()));
    // This matches the end of the open line for the second open, which reports active mode.
    EXPECT_TRUE(lines.Has("), passive 0\n")) << lines.Text();
    // Two retrievals, each over an active data connection; only the first open asked for
    // a passive one.
    const std::string commands = server_->Commands();
    size_t eprt = 0;
    // Counts each occurrence of the extended active-mode port command. The ++at moves the search
    // past each hit so the same one is not counted twice.
    for (size_t at = 0; (at = commands.find("EPRT ", at)) != std::string::npos; ++at) ++eprt;
    EXPECT_EQ(eprt, 2u) << commands;
}

// Three failures are covered: a URL with no path fails to parse, a missing file fails, and a dead
// server fails. For the dead server both passive and active connects are tried and logged.
TEST_F(InternetDownloaderFtp, BadUrlsAndMissingServersOpenNothing) {
    Start({});
    DebugLines lines;
    InternetDownloader d;
    EXPECT_FALSE(d.Open(("ftp://" + server_->Address()).c_str()));
    EXPECT_TRUE(lines.Has("InternetDownloader::Open - URL Parse Error\n")) << lines.Text();
    EXPECT_FALSE(d.Open(Url("/nothing.swf").c_str()));
    const std::string dead = "127.0.0.1:" + std::to_string(testsupport::UnusedPort());
    // An upper-case scheme is still treated as FTP.
    EXPECT_FALSE(d.Open(("FTP://" + dead + "/x.swf").c_str()));
    EXPECT_TRUE(lines.Has("InternetDownloader::OpenFtpFile - InternetConnect(" + dead +
                          ") failed, error 12029, passive 1\n"))
        << lines.Text();
    EXPECT_TRUE(lines.Has("InternetDownloader::OpenFtpFile - InternetConnect(" + dead +
                          ") failed, error 12029, passive 0\n"));
    // Both modes failed, so the flag is left as it was rather than switched to active.
    EXPECT_TRUE(InternetFtpPassive()) << "a mode that never worked is not kept";
}

// Expected results of SplitFtpUrl. The outputs are compared even when ok is false, so partial
// output such as the host of a URL with no path is checked too.
struct SplitCase {
    const char* url;
    bool ok;
    const char* host;
    const char* folder;
    const char* file;
};
// Several rules are pinned here. A port stays in the host. The folder keeps its leading slash but
// not its trailing one. A trailing slash succeeds with an empty file. A URL with no path fails.
const SplitCase kSplits[] = {
    {"ftp://host/name.swf", true, "host", "", "name.swf"},
    {"ftp://host:2121/a/b/c.swf", true, "host:2121", "/a/b", "c.swf"},
    {"FTP://host/dir/", true, "host", "/dir", ""},
    {"ftp://host", false, "host", "", ""},
    {"ftp://", false, "", "", ""},
};

TEST(InternetDownloader, FtpUrlsSplitIntoHostFolderAndFile) {
    for (const SplitCase& c : kSplits) {
        std::string host, folder, file;
        EXPECT_EQ(InternetDownloader::SplitFtpUrl(c.url, &host, &folder, &file), c.ok) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(folder, c.folder) << c.url;
        EXPECT_EQ(file, c.file) << c.url;
    }
}

TEST(InternetDownloader, UrlsAreCleanedAndCut) {
    // Whitespace is trimmed from both ends, backslashes become slashes, inner spaces are kept, and
    // a null pointer gives an empty string.
    EXPECT_EQ(InternetDownloader::CleanUrl(" \t\r\nhttp:\\\\h\\a b\\c \n"), "http://h/a b/c");
    EXPECT_EQ(InternetDownloader::CleanUrl(nullptr), "");
    // Output is cut to 259 characters.
    EXPECT_EQ(InternetDownloader::CleanUrl(std::string(400, 'x').c_str()).size(), 259u);
    // The cut comes before the trim. The 260-character input is cut to 258 spaces plus "x", which
    // is then trimmed to "x".
    EXPECT_EQ(InternetDownloader::CleanUrl((std::string(258, ' ') + "xy").c_str()), "x");
}

// Random text given to the cleaning and the FTP split never breaks them.
TEST(InternetDownloader, RandomUrlsAreHandled) {
    // A fixed seed makes all 3000 rounds repeat the same inputs.
    std::mt19937 rng(1128);
    const std::string alphabet = "ftp:/\\ \t\r\nhost.0123456789:@%?#[]\x7f\x80\xff";
    for (int round = 0; round < 3000; ++round) {
        std::string url;
        const size_t n = rng() % 300;
        for (size_t i = 0; i < n; ++i) url += alphabet[rng() % alphabet.size()];
        // Odd rounds get an FTP scheme, so the splitter also sees inputs it may accept.
        if (round % 2) url = "ftp://" + url;
        const std::string clean = InternetDownloader::CleanUrl(url.c_str());
        ASSERT_LE(clean.size(), 259u);
        ASSERT_EQ(clean.find('\\'), std::string::npos);
        if (!clean.empty()) {
            // strchr matches the terminating NUL when given '\0', so the && guard keeps a zero
            // character from counting as a blank.
            ASSERT_FALSE(std::strchr(" \t\r\n", clean.front()) && clean.front());
            ASSERT_FALSE(std::strchr(" \t\r\n", clean.back()) && clean.back());
        }
        std::string host, folder, file;
        // These properties are only required when the split succeeds.
        if (InternetDownloader::SplitFtpUrl(clean, &host, &folder, &file)) {
            ASSERT_EQ(host.find('/'), std::string::npos);
            ASSERT_EQ(file.find('/'), std::string::npos);
            ASSERT_TRUE(folder.empty() || folder[0] == '/');
        }
    }
}

}  // namespace
