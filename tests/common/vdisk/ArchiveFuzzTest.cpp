// Truncated and bit-flipped archives and index caches, fed to the reader: it may refuse them
// or hand out whatever still decodes, but it never crashes or reads outside the file (the
// sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <random>

#include "common/vdisk/MoVDFile.h"
#include "platform/fs/FileSystem.h"
#include "common/vdisk/ArchiveTestSupport.h"

namespace {

using archive_test::AsString;
using archive_test::Entry;
using archive_test::SampleBytes;

std::vector<uint8_t> FuzzArchive(mvd::DataForm form = mvd::DataForm::kLocation) {
    std::vector<uint8_t> image;
    std::string error;
    mvd::BuildArchive({Entry(u"a.bin", SampleBytes(300, 1), kVDStorePlain),
                       Entry(u"model\\b.bin", SampleBytes(400, 2), kVDStoreXor),
                       Entry(u"model\\c.txt", SampleBytes(2000, 3, true), kVDStoreGzip),
                       Entry(u"model\\deep\\d.txt", SampleBytes(1500, 4, true), kVDStoreGzipXor),
                       Entry(u"fx\\e.bin", {}, kVDStoreGzipXor)},
                      image, error, 0, form);
    return image;
}

// Truncates the bytes, or flips a few bits, mostly within the first `hot` bytes.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& good, size_t hot, std::mt19937& rng) {
    std::vector<uint8_t> v = good;
    if (rng() % 4 == 0) {
        v.resize(rng() % v.size());
        return v;
    }
    for (int flips = 1 + int(rng() % 6); flips > 0; --flips) {
        const size_t range = rng() % 3 ? hot : v.size();
        v[rng() % range] ^= uint8_t(1u << (rng() % 8));
    }
    return v;
}

// Reads every entry the tree holds; returns how many reads succeeded.
int ReadAll(const MoVDDir& dir) {
    int ok = 0;
    for (size_t i = 0; i < dir.GetDirCount(); ++i) ok += ReadAll(*dir.GetDirByIndex(i));
    for (size_t i = 0; i < dir.GetFileCount(); ++i) {
        if (uint8_t* data = dir.GetFileByIndex(i)->GetData()) {
            MoStreamUtil::FreeBuffer(data);
            ++ok;
        }
    }
    return ok;
}

size_t IndexSize(const fstest::TempDir& dir, const std::vector<uint8_t>& image) {
    dir.MakeFile("size.mvd", AsString(image));
    MoVDFile archive;
    archive.Open(dir.Game(u"size.mvd"));
    return archive.FindEntry(u"a.bin")->GetOffset();
}

// Both forms of the data chunk: bytes after the index, and bytes inside it, where damaged
// chunk sizes also move where an entry's bytes begin and end.
TEST(ArchiveFuzz, DamagedArchivesAreRefusedOrReadWithinTheFile) {
    fstest::TempDir dir;
    for (auto form : {mvd::DataForm::kLocation, mvd::DataForm::kInline}) {
        const std::vector<uint8_t> good = FuzzArchive(form);
        const size_t hot = form == mvd::DataForm::kInline ? good.size() : IndexSize(dir, good);
        std::mt19937 rng(20091231);
        int opened = 0, reads = 0;
        for (int i = 0; i < 800; ++i) {
            dir.MakeFile("fuzz.mvd", AsString(Mutate(good, hot, rng)));
            MoVDFile archive;
            if (!archive.Open(dir.Game(u"fuzz.mvd"))) continue;
            ++opened;
            reads += ReadAll(archive.Root());
        }
        // Both outcomes must have happened, or the mutations missed what they are for.
        EXPECT_GT(opened, 0);
        EXPECT_LT(opened, 800);
        EXPECT_GT(reads, 0);
    }
}

TEST(ArchiveFuzz, DamagedIndexCachesAreIgnoredOrReadWithinTheArchive) {
    fstest::TempDir dir;
    const bool cacheWas = MoVDFile::IsIndexCacheEnabled();
    MoVDFile::SetIndexCacheEnabled(true);
    dir.MakeFile("c.mvd", AsString(FuzzArchive()));
    const std::u16string path = dir.Game(u"c.mvd");
    {
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(path));
    }
    const auto stat = plat::GetFileStat(path);
    const std::string cacheName = "_cachedir/c.mvd-" + std::to_string(stat->mtime) + "-" + std::to_string(stat->size);
    const std::string cache = dir.ReadFile(cacheName);
    ASSERT_FALSE(cache.empty());
    const std::vector<uint8_t> good(cache.begin(), cache.end());
    std::mt19937 rng(77);
    for (int i = 0; i < 400; ++i) {
        dir.MakeFile(cacheName, AsString(Mutate(good, good.size(), rng)));
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(path)) << "the archive itself is whole";
        ReadAll(archive.Root());
    }
    MoVDFile::SetIndexCacheEnabled(cacheWas);
}

}  // namespace
