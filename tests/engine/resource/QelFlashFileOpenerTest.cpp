// The game's movie file opener: downloads, the define-info diff file, the movie archives and
// disk, each reached through the movie loader or the opener itself.
#include "engine/resource/QelFlashFileOpener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelMemGFile.h"
#include "engine/resource/ResourceTestSupport.h"
#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvZlibState.h"
#include "support/TestServers.h"
#include "swf/Movie.h"

namespace {

using namespace rsc_test;

// A compressed movie whose one sprite has the given id and is exported as "clip", so a loaded
// movie is told apart by reading that id back.
std::vector<uint8_t> MovieBytes(uint16_t spriteId) {
    swf::Movie m;
    m.signature = swf::Signature::CWS;
    m.tags = {swf::DefineSprite(spriteId, {swf::ShowFrameTag()}), swf::ExportAssets({{spriteId, "clip"}}),
              swf::ShowFrameTag()};
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(m.Build(out, error)) << error;
    return out;
}

// Keeps every formatted loader message so a test can search the text for one.
class KeptLog : public GmvLogSink {
public:
    void LogMessageVarg(int, const char* format, std::span<const plat::FormatArg> args) override {
        text += plat::VFormatToStringA(format, args);
    }
    std::string text;
};

// Runs the test in a folder of its own (the diff file is read from the current folder).
class CurrentFolder {
public:
    // Saves the current folder before switching to the given one; the destructor switches back to
    // it.
    explicit CurrentFolder(const std::filesystem::path& to) : from_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~CurrentFolder() { std::filesystem::current_path(from_); }

private:
    std::filesystem::path from_;
};

struct FlashFileOpener : ::testing::Test {
    GSystem kernel;
    fstest::TempDir dir;
    QelVDiskMgr disks;
    // Declared after dir, so the folder exists before the switch, and, members being destroyed in
    // reverse order, the old folder is restored before the temporary one goes.
    CurrentFolder cwd{dir.Root()};
    GCountedRef<QelFlashFileOpener> opener = GCountedRef<QelFlashFileOpener>::Adopt(new QelFlashFileOpener);
    GCountedRef<KeptLog> log = GCountedRef<KeptLog>::Adopt(new KeptLog);

    // Movie archives and the base folder are set up here and reset in the destructor so no test
    // sees another's state.
    FlashFileOpener() {
        ClearMovieArchives();
        SetMovieBaseFolder("c:\\Game\\");
    }
    ~FlashFileOpener() override {
        ClearMovieArchives();
        SetMovieBaseFolder("");
    }
    std::unique_ptr<GmvLoader> MakeLoader() {
        auto loader = std::make_unique<GmvLoader>(opener.Get(), GCountedRef<GmvZlibState>::Adopt(new GmvZlibState).Get(),
                                                  nullptr);
        loader->AssignState(State_Log, log.Get());
        return loader;
    }
    // Gives 0 when the binding is null or exports no "clip", otherwise the resource id of the
    // exported definition.
    static uint32_t ClipId(GmvMovieBinding* b) {
        GmvResolvedResource r;
        return b && b->GetExportedResource(&r, "clip") ? static_cast<GmvCharDefinition*>(r.Resource.Get())->GetResourceId()
                                                       : 0;
    }
    // Reads the whole length in one call and gives "(short)" if fewer bytes come back.
    std::string ReadAll(GFile* f) {
        std::string s(size_t(f->GetLength()), '\0');
        const int n = f->Read(reinterpret_cast<uint8_t*>(s.data()), int(s.size()));
        return n == int(s.size()) ? s : "(short)";
    }
};

TEST_F(FlashFileOpener, WebUrlsAreDownloadedInEitherLetterCase) {
    testsupport::TempFolder root{"flash_opener"};
    const std::vector<uint8_t> bytes = MovieBytes(21);
    std::ofstream(root.Path() / "ui.swf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
    auto server = testsupport::TestServer::Http(root.Path());
    ASSERT_NE(server, nullptr);
    auto loader = MakeLoader();
    // Both letter cases of the scheme must download the served file and yield sprite 21.
    for (const std::string scheme : {"http://", "HTTP://"}) {
        const std::string url = scheme + server->Address() + "/ui.swf";
        GCountedRef<GmvMovieBinding> b = loader->LoadMovie(url.c_str(), 3);
        ASSERT_TRUE(b) << url << log->text;
        EXPECT_EQ(ClipId(b.Get()), 21u);
    }
    const std::string missing = "http://" + server->Address() + "/missing.swf";
    EXPECT_FALSE(loader->LoadMovie(missing.c_str(), 3));
    // A failed download is logged with the URL in double quotes.
    EXPECT_NE(log->text.find("GmvLoader failed to open \"" + missing + "\"\n"), std::string::npos) << log->text;
}

TEST(DownloadUrls, OnlyTheWebAndFileTransferSchemesAreDownloaded) {
    const struct {
        const char* path;
        bool download;
    } cases[] = {{"http://a/b.swf", true}, {"HtTp://a", true}, {"ftp://host/x", true}, {"FTP://x", true},
                 {"https://a/b.swf", false}, {"http:/a", false}, {"ui/http://x", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsDownloadUrl(c.path), c.download) << c.path;
    EXPECT_FALSE(IsDownloadUrl(nullptr));
}

// Whatever precedes DefineInfo\defineinfofile.diff, the file is read from Data in the current
// folder into memory.
TEST_F(FlashFileOpener, TheDiffFileIsReadWholeFromTheDataFolder) {
    dir.MakeFile("Data/defineinfofile.diff", "diff bytes");
    GFile* f = opener->OpenFile("anything\\DefineInfo\\defineinfofile.diff");
    ASSERT_NE(f, nullptr);
    auto* mem = dynamic_cast<QelMemGFile*>(f);
    ASSERT_NE(mem, nullptr);
    EXPECT_TRUE(f->IsValid());
    EXPECT_EQ(f->GetLength(), 10);
    EXPECT_EQ(f->LGetLength(), 10);
    EXPECT_EQ(f->BytesAvailable(), 10);
    EXPECT_EQ(ReadAll(f), "diff bytes");
    EXPECT_EQ(f->Tell(), 10);
    EXPECT_EQ(f->BytesAvailable(), 0);
    // A seek inside the ten bytes returns the new position; one past the end returns -1 and leaves
    // the position at 3.
    EXPECT_EQ(f->Seek(3), 3);
    EXPECT_EQ(f->Seek(11), -1);
    EXPECT_EQ(f->Tell(), 3);
    f->Release();
}

// Without the DefineInfo folder in the path the same file name is opened from disk as a plain
// system file, not read into memory.
TEST_F(FlashFileOpener, AMissingDiffFileIsOpenedAsASystemFile) {
    dir.MakeFile("local/defineinfofile.diff", "on disk");
    GFile* f = opener->OpenFile("local/defineinfofile.diff");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dynamic_cast<QelMemGFile*>(f), nullptr);
    EXPECT_TRUE(f->IsValid());
    EXPECT_EQ(ReadAll(f), "on disk");
    f->Release();
}

TEST_F(FlashFileOpener, ArchivesComeFirstThenTheDisk) {
    const std::vector<uint8_t> inArchive = MovieBytes(31);
    const std::vector<uint8_t> onDisk = MovieBytes(32);
    ASSERT_NE(disks.AddVDisk(Archive(dir, "FlashUI.mvd", {File(u"ui\\both.swf", inArchive)})), nullptr);
    dir.MakeFile("ui/both.swf", std::string(onDisk.begin(), onDisk.end()));
    dir.MakeFile("ui/disk.swf", std::string(onDisk.begin(), onDisk.end()));
    auto loader = MakeLoader();
    GCountedRef<GmvMovieBinding> archived = loader->LoadMovie("ui\\both.swf", 3);
    GCountedRef<GmvMovieBinding> loose = loader->LoadMovie("ui\\disk.swf", 3);
    // The archive copy (sprite 31) wins over the disk copy of the same path, and a file only on
    // disk loads from disk (sprite 32).
    EXPECT_EQ(ClipId(archived.Get()), 31u) << log->text;
    EXPECT_EQ(ClipId(loose.Get()), 32u) << log->text;
    EXPECT_FALSE(loader->LoadMovie("ui\\none.swf", 3));
    // A file in neither place is logged with the path in single quotes, unlike the double quotes
    // of a failed download.
    EXPECT_NE(log->text.find("Error: GmvLoader failed to open 'ui\\none.swf'\n"), std::string::npos) << log->text;
}

}  // namespace
