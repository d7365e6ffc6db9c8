/*
 * Tests InternetFile, a read-only GFile that answers file operations through an InternetDownloader
 * fetching from a local HTTP test server. The fixture writes a 10000-byte patterned movie.swf into
 * a temporary folder and serves that folder. Opening goes through OpenInternetFile, which returns
 * null when the download cannot start. Reads, seeks and length queries are checked against the
 * known pattern. Every write-side call fails, and after Close or without a downloader the position
 * and length queries give -1.
 */
#include "movieplayer/kernel/InternetFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "KernelTestSupport.h"
#include "platform/process/LastError.h"
#include "support/TestServers.h"

namespace {

// Each byte depends on its position, so a read from the wrong offset shows as a mismatch. The i /
// 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is (3328 +
// 1) mod 256 = 1.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 13 + i / 256);
    return s;
}

class InternetFileTest : public kerneltest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The temporary ofstream is flushed and closed at the end of this statement, so the whole
        // file is on disk before the server is created.
        std::ofstream(root_.Path() / "movie.swf", std::ios::binary) << Pattern(10000);
        server_ = testsupport::TestServer::Http(root_.Path());
        // ASSERT in SetUp ends the test here when no server could be started.
        ASSERT_NE(server_, nullptr);
    }
    std::string Url(const std::string& name) const { return "http://" + server_->Address() + "/" + name; }

    testsupport::TempFolder root_{"internet_file"};
    std::unique_ptr<testsupport::TestServer> server_;
};

TEST_F(InternetFileTest, AnswersTheFileOperationsOverOneDownloader) {
    GFile* f = OpenInternetFile(Url("movie.swf").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetRefCount(), 1);
    EXPECT_STREQ(f->GetPath(), "");
    EXPECT_TRUE(f->IsValid());
    EXPECT_FALSE(f->CanWrite());
    EXPECT_EQ(f->GetLength(), 10000);
    EXPECT_EQ(f->LGetLength(), 10000);
    EXPECT_EQ(f->Tell(), 0);

    uint8_t buf[4096];
    std::string got;
    // The reads are 4096 + 4096 + 1808 = 10000 bytes, and a fourth read at the end of the data
    // gives 0.
    for (int expected : {4096, 4096, 1808, 0}) {
        const int n = f->Read(buf, sizeof buf);
        EXPECT_EQ(n, expected);
        // std::max keeps a -1 error result from turning into a huge size_t length.
        got.append(reinterpret_cast<const char*>(buf), size_t(std::max(n, 0)));
    }
    EXPECT_EQ(got, Pattern(10000));

    // Worked positions: 100 + 50 = 150, 10000 - 150 = 9850 left, 10000 - 10 = 9990, and 9990 + 5 =
    // 9995.
    EXPECT_EQ(f->Seek(100, SeekFrom_Start), 100);
    EXPECT_EQ(f->Seek(50, SeekFrom_Current), 150);
    EXPECT_EQ(f->LTell(), 150);
    EXPECT_EQ(f->BytesAvailable(), 9850);
    EXPECT_EQ(f->Seek(-10, SeekFrom_End), 9990);
    EXPECT_EQ(f->SkipBytes(5), 9995);
    EXPECT_EQ(f->LSeek(2, SeekFrom_Start), 2);
    ASSERT_EQ(f->Read(buf, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), Pattern(10000).substr(2, 3));
    // Past the end, before the start and beyond 32 bits all fail with -1 and leave the position
    // where it was.
    EXPECT_EQ(f->Seek(10001, SeekFrom_Start), -1);
    EXPECT_EQ(f->Seek(-1, SeekFrom_Start), -1);
    EXPECT_EQ(f->LSeek((int64_t(1) << 32) + 5, SeekFrom_Start), -1);
    // 5 is the position after the seek to 2 and the 3-byte read, untouched by the three failed
    // seeks.
    EXPECT_EQ(f->LTell(), 5);
    EXPECT_EQ(f->GetErrorCode(), int(plat::kErrorInvalidParameter));

    // Nothing is written, flushed, resized or copied in.
    EXPECT_EQ(f->Write(buf, 1), -1);
    EXPECT_FALSE(f->Flush());
    EXPECT_FALSE(f->ChangeSize(1));
    EXPECT_EQ(f->CopyFromStream(f, 1), -1);

    // Close succeeds once. After it the file is invalid, the queries give -1, and a second Close
    // fails.
    EXPECT_TRUE(f->Close());
    EXPECT_FALSE(f->IsValid());
    EXPECT_EQ(f->Tell(), -1);
    EXPECT_EQ(f->GetLength(), -1);
    EXPECT_FALSE(f->Close());
    f->Release();
}

// A download whose length the server does not tell (-1): what is left is not known either,
// never a negative count.
class UnknownLengthFile : public InternetFile {
public:
    using InternetFile::InternetFile;
    int GetLength() override { return -1; }
};

TEST_F(InternetFileTest, BytesAvailableIsUnknownWhenTheLengthIs) {
    // The downloader is opened directly and handed to the file. The test frees only the file.
    InternetDownloader* downloader = new InternetDownloader;
    ASSERT_TRUE(downloader->Open(Url("movie.swf").c_str()));
    GFile* f = new UnknownLengthFile(downloader);
    EXPECT_EQ(f->Seek(150, SeekFrom_Start), 150);
    // With a length of -1, the bytes left are unknown (-1) at position 150 and at 0 alike.
    EXPECT_EQ(f->BytesAvailable(), -1);
    EXPECT_EQ(f->Seek(0, SeekFrom_Start), 0);
    EXPECT_EQ(f->BytesAvailable(), -1);
    f->Release();
}

TEST_F(InternetFileTest, AFailedOpenMakesNoFile) {
    // Both a path the server does not have and a non-HTTP scheme yield no file.
    EXPECT_EQ(OpenInternetFile(Url("missing.swf").c_str()), nullptr);
    EXPECT_EQ(OpenInternetFile("ftp://127.0.0.1"), nullptr);
}

TEST_F(InternetFileTest, ReleasingAnOpenFileClosesIt) {
    GFile* f = OpenInternetFile(Url("movie.swf").c_str());
    ASSERT_NE(f, nullptr);
    // AddRef followed by Release leaves the count at one, so the file stays open.
    f->AddRef();
    f->Release();
    EXPECT_TRUE(f->IsValid());
    f->Release();  // the downloader goes with the file
}

TEST_F(InternetFileTest, WithoutADownloaderEveryOperationFails) {
    // A file built on a null downloader is checked to answer every call with its failure value.
    InternetFile* f = new InternetFile(nullptr);
    ASSERT_NE(f, nullptr);
    uint8_t b[4];
    EXPECT_STREQ(f->GetPath(), "");
    EXPECT_FALSE(f->IsValid());
    EXPECT_FALSE(f->CanWrite());
    EXPECT_EQ(f->Tell(), -1);
    EXPECT_EQ(f->LTell(), -1);
    EXPECT_EQ(f->GetLength(), -1);
    EXPECT_EQ(f->LGetLength(), -1);
    EXPECT_EQ(f->Write(b, 4), -1);
    EXPECT_EQ(f->Read(b, 4), -1);
    EXPECT_EQ(f->SkipBytes(1), -1);
    EXPECT_EQ(f->BytesAvailable(), -1);
    EXPECT_FALSE(f->Flush());
    EXPECT_EQ(f->Seek(0, SeekFrom_Start), -1);
    EXPECT_EQ(f->LSeek(0, SeekFrom_Start), -1);
    EXPECT_FALSE(f->ChangeSize(0));
    EXPECT_EQ(f->CopyFromStream(nullptr, 0), -1);
    EXPECT_FALSE(f->Close());
    f->Release();
}

}  // namespace
