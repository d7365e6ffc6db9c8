/*
 * Tests opening files from the mounted movie archives through OpenMovieFile and reading them as
 * QelMVDGFile streams. A path is normalised before lookup: case, separator style, "." segments and
 * a leading base folder are all ignored. When two archives hold the same name, Icon.mvd, mounted
 * first, supplies the copy. The first open registers the mounted archives. The streams are
 * read-only and counted by Release, and once closed they report error 2 and refuse reads.
 * QelD3DFunc::GetImageSize reaches image headers through the same archives and leaves no file
 * object holding an entry's bytes.
 */
#include "engine/resource/QelMVDGFile.h"

#include <gtest/gtest.h>

#include "engine/render/QelD3DFunc.h"
#include "engine/resource/ResourceTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "movieplayer/kernel/GSystem.h"

namespace {

using namespace rsc_test;

// The player's kernel (its heap holds the files), a mount table and a fresh movie list.
struct MovieFixture : ::testing::Test {
    GSystem kernel;
    fstest::TempDir dir;
    QelVDiskMgr disks;
    // The base folder is set so absolute paths beneath it can be stripped; the destructor clears
    // it and the list again so the next test starts empty.
    MovieFixture() {
        ClearMovieArchives();
        SetMovieBaseFolder("c:\\Game\\");
    }
    ~MovieFixture() override {
        ClearMovieArchives();
        SetMovieBaseFolder("");
    }
    void Mount(const std::string& name, const std::vector<mvd::PackEntry>& files) {
        ASSERT_NE(disks.AddVDisk(Archive(dir, name, files)), nullptr);
    }
    // Reads GetLength bytes in a single call. "(null)" marks a failed open and "(short)" a read
    // that returned fewer bytes, so the two failures are told apart from wrong content.
    std::string ReadWhole(const char* path) {
        QelMVDGFile* f = OpenMovieFile(path);
        if (!f) return "(null)";
        std::string s(size_t(f->GetLength()), '\0');
        const int n = f->Read(reinterpret_cast<uint8_t*>(s.data()), int(s.size()));
        f->Release();
        return n == int(s.size()) ? s : "(short)";
    }
};

TEST_F(MovieFixture, PathsAreNormalisedBelowTheRootAndTheBaseFolder) {
    Mount("Icon.mvd", {File(u"ui\\main.swf", Bytes("icon main")), File(u"both.swf", Bytes("icon"))});
    Mount("FlashUI.mvd", {File(u"both.swf", Bytes("flash")), File(u"ui\\only.swf", Bytes("flash only"))});
    struct Case {
        const char* path;
        const char* content;
    };
    const Case cases[] = {
        {"./UI/Main.swf", "icon main"},
        {".\\ui\\.\\MAIN.SWF", "icon main"},
        {"C:\\GAME\\ui\\main.swf", "icon main"},
        {"c:/game/UI/only.swf", "flash only"},
        {"both.swf", "icon"},
        {"ui\\missing.swf", "(null)"},
        {"", "(null)"},
        {"\\\\//\\", "(null)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadWhole(c.path), c.content) << c.path;
    EXPECT_EQ(GetMovieArchives().size(), 2u) << "registered by the first open, once";
    EXPECT_EQ(OpenMovieFile(nullptr), nullptr);
}

TEST_F(MovieFixture, FilesReadTheirOwnBytesAndCloseOnce) {
    // 10000 bytes, so the later request for 100000 checks that Read stops at the end of the entry.
    const std::string body(10000, 'm');
    Mount("FlashUI.mvd", {File(u"ui\\big.swf", Bytes(body))});
    QelMVDGFile* a = OpenMovieFile("ui/big.swf");
    QelMVDGFile* b = OpenMovieFile("ui/big.swf");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->IsValid());
    EXPECT_FALSE(a->CanWrite());
    EXPECT_EQ(a->GetErrorCode(), 0);
    EXPECT_STREQ(a->GetPath(), "ui/big.swf");
    // Only the first Close succeeds. The second returns false and sets error code 2, after which
    // Read and BytesAvailable both return -1.
    EXPECT_TRUE(a->Close());
    EXPECT_FALSE(a->Close());
    EXPECT_EQ(a->GetErrorCode(), 2);
    EXPECT_EQ(a->Read(nullptr, 1), -1);
    EXPECT_EQ(a->BytesAvailable(), -1);
    a->Release();
    std::string got(body.size(), '\0');
    // b is unaffected by closing a. After skipping 100 bytes it reads the remaining 10000 - 100 =
    // 9900, and then nothing is left.
    EXPECT_EQ(b->SkipBytes(100), 100);
    EXPECT_EQ(b->LTell(), 100);
    EXPECT_EQ(b->Read(reinterpret_cast<uint8_t*>(got.data()), 100000), int(body.size() - 100));
    EXPECT_EQ(got.substr(0, body.size() - 100), body.substr(100));
    EXPECT_EQ(b->BytesAvailable(), 0);
    // Every write-side call is refused: -1 for byte counts, false for Flush and ChangeSize.
    EXPECT_EQ(b->Write(nullptr, 1), -1);
    EXPECT_EQ(b->CopyFromStream(nullptr, 1), -1);
    EXPECT_FALSE(b->Flush());
    EXPECT_FALSE(b->ChangeSize(1));
    EXPECT_EQ(b->LGetLength(), int64_t(body.size()));
    b->Release();
}

TEST_F(MovieFixture, AnOverlongPathIsLoggedOnceAndCut) {
    // 261 characters: the constructor keeps the first 259 and logs both the full path and its own
    // name. A 260-character path passes without a log line.
    const std::string path(261, 'p');
    Mount("FlashUI.mvd", {File(u"a.swf", Bytes("a"))});
    LogCapture log;
    auto reader = std::make_unique<MoMappedFile>();
    QelMVDGFile* f = new QelMVDGFile(std::move(reader), path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f->GetPath()), path.substr(0, 259));
    EXPECT_NE(log.Lines().find("Buffer Over Run !! QelMVDGFile::QelMVDGFile " + path), std::string::npos);
    EXPECT_NE(log.Lines().find("QelLib::QelMVDGFile::QelMVDGFile"), std::string::npos);
    f->Release();
    log.Reset();
    // The constructor also accepts a null reader.
    QelMVDGFile* g = new QelMVDGFile(nullptr, path.substr(0, 260).c_str());
    EXPECT_FALSE(log.Has("Buffer Over Run"));
    g->Release();
    // 5000 separators open nothing.
    EXPECT_EQ(OpenMovieFile(std::string(5000, '/').c_str()), nullptr);
}

TEST_F(MovieFixture, ImageSizesComeThroughTheMovieArchives) {
    // A one-level 32x16 A8R8G8B8 DDS and a 12x20 TGA; the same DDS bytes also sit at the root as
    // x.dds.
    const auto dds = fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, 32, 16, 1,
                                       std::vector<uint8_t>(32 * 16 * 4, 0x80));
    const auto tga = fixtures::MakeTga32(fixtures::Gradient(12, 20));
    Mount("Icon.mvd", {File(u"icon\\a.dds", dds), File(u"icon\\b.tga", tga), File(u"x.dds", dds)});
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(QelD3DFunc::GetImageSize("icon\\a.dds", &w, &h));
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 16u);
    // The lookup ignores case and accepts either separator style here too.
    EXPECT_TRUE(QelD3DFunc::GetImageSize("icon/B.TGA", &w, &h));
    EXPECT_EQ(w, 12u);
    EXPECT_EQ(h, 20u);
    EXPECT_FALSE(QelD3DFunc::GetImageSize("icon\\none.dds", &w, &h));
    // Six characters are refused before anything is opened: not even the movie list is made.
    ClearMovieArchives();
    EXPECT_FALSE(QelD3DFunc::GetImageSize("x.dds", &w, &h));
    EXPECT_FALSE(QelD3DFunc::GetImageSize("/x.dds", &w, &h));
    EXPECT_FALSE(QelD3DFunc::GetImageSize(nullptr, &w, &h));
    // The list stays empty after the three refusals, so none of them reached the archives.
    EXPECT_EQ(GetMovieArchives().size(), 0u);
    // No file object is left: the entry's bytes are held by nobody.
    auto icon = disks.FindVDisk(u"Icon.mvd");
    EXPECT_FALSE(QelVDiskMgr::FindFile(icon.get(), u"x\\icon\\a.dds")->HoldsData());
}

}  // namespace
