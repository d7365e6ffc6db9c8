/*
 * Tests OpenDataFile, which opens a game data path either on disk or inside archives registered
 * with RegisterVDisk, and the read-only MoDataFile it returns. While archives are registered they
 * are searched in registration order. The part of a path after the directory set with
 * SetDataFileCurrentDirectory, or the whole path when that directory is absent, is looked up with
 * its first component skipped, folding case and slashes. The Registered guard undoes registration
 * and the directory change so later tests start with no archives.
 */
#include "common/vdisk/MoDataFile.h"

#include <gtest/gtest.h>

#include "common/vdisk/MoVDFile.h"
#include "platform/fs/FileSystem.h"
#include "common/vdisk/ArchiveTestSupport.h"

namespace {

using archive_test::Entry;
using archive_test::WriteArchive;

// The string's bytes, without a terminator.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Reads the whole file from its start into a string sized by GetLength; a short read shows as a
// marker text instead of partial content.
std::string ReadAll(MoDataFile& f) {
    std::string s(size_t(f.GetLength()), '\0');
    f.Seek(0, 0);
    return f.Read(s.data(), int32_t(s.size())) == f.GetLength() ? s : "(short read)";
}

// Unregisters what a test registered, also when it fails.
struct Registered {
    // Unregisters every archive added and resets the data-file directory to the process's current
    // directory, even after an ASSERT has ended the test early.
    ~Registered() {
        for (const MoVDFile* a : archives) UnregisterVDisk(a);
        SetDataFileCurrentDirectory(plat::GetCurrentDirectory());
    }
    // The ASSERT returns only from Add. The pointer is recorded only after registration succeeded,
    // so the destructor never unregisters an archive that was not registered.
    void Add(const std::shared_ptr<MoVDFile>& a) {
        ASSERT_TRUE(RegisterVDisk(a));
        archives.push_back(a.get());
    }
    std::vector<const MoVDFile*> archives;
};

TEST(OpenDataFile, ReadsFromDiskWhileNoArchiveIsRegistered) {
    fstest::TempDir dir;
    dir.MakeFile("d.bin", "0123456789");
    std::unique_ptr<MoDataFile> f = OpenDataFile(dir.NativeString("d.bin").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetPath(), dir.NativeString("d.bin"));
    EXPECT_TRUE(f->IsValid());
    EXPECT_FALSE(f->IsWritable());
    EXPECT_EQ(f->GetLength(), 10);
    char buf[16] = {};
    EXPECT_EQ(f->Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f->Tell(), 4);
    EXPECT_EQ(f->BytesAvailable(), 6);
    // Origin 2 counts back from the end: 10 − 2 = 8.
    EXPECT_EQ(f->Seek(2, 2), 0);
    EXPECT_EQ(f->Tell(), 8) << "from the end, counting back";
    EXPECT_EQ(f->SkipBytes(1), 0);
    EXPECT_EQ(f->Read(buf, 16), 1);
    // At position 9, one skip reaches the end; a skip past it returns -1.
    EXPECT_EQ(f->SkipBytes(1), -1);
    // A disk file opened this way refuses every write-side call.
    EXPECT_EQ(f->Write(buf, 1), -1);
    EXPECT_FALSE(f->Flush());
    EXPECT_FALSE(f->ChangeSize(3));
    EXPECT_TRUE(f->Close());
    // After Close every query returns -1 and a second Close returns false.
    EXPECT_FALSE(f->IsValid());
    EXPECT_FALSE(f->Close());
    EXPECT_EQ(f->Tell(), -1);
    EXPECT_EQ(f->GetLength(), -1);
    EXPECT_EQ(f->BytesAvailable(), -1);
    EXPECT_EQ(f->Read(buf, 1), -1);
    EXPECT_EQ(f->Seek(0, 0), -1);

    EXPECT_EQ(OpenDataFile(dir.NativeString("missing.bin").c_str()), nullptr);
    EXPECT_EQ(OpenDataFile(nullptr), nullptr);
}

TEST(OpenDataFile, LooksUpTheRegisteredArchivesInOrder) {
    fstest::TempDir dir;
    auto firstArchive = std::make_shared<MoVDFile>(), secondArchive = std::make_shared<MoVDFile>();
    MoVDFile &first = *firstArchive, &second = *secondArchive;
    // The first archive holds the same name at two depths, so the content read shows which path
    // component was skipped.
    ASSERT_TRUE(first.Open(WriteArchive(dir, "first.mvd",
                                        {Entry(u"data\\model\\a.mmf", Text("deep"), kVDStoreGzipXor),
                                         Entry(u"model\\a.mmf", Text("shallow"), kVDStoreXor)})));
    ASSERT_TRUE(second.Open(WriteArchive(dir, "second.mvd", {Entry(u"model\\a.mmf", Text("second a"), 0),
                                                             Entry(u"model\\b.mmf", Text("second b"), 2)})));
    // Declared after the archives' shared_ptrs, so it unregisters them before they are destroyed.
    Registered registered;
    registered.Add(firstArchive);
    registered.Add(secondArchive);
    SetDataFileCurrentDirectory(u"C:\\Game");
    struct Case {
        const char* path;
        const char* content;
    };
    // "x" names no archive, yet any first component is skipped alike. b.mmf exists only in the
    // second archive, so that lookup falls through the first one. c.mmf is in neither, so it gives
    // null.
    const Case cases[] = {
        // The current folder is not in the path: it is looked up as given, and its first
        // component (the dot) names the archive.
        {".\\data/Model\\a.MMF", "deep"},
        // The current folder is: what follows it is looked up, and "data" names the archive.
        {"C:\\Game\\data\\model\\a.mmf", "shallow"},
        {"c:/game/./data/MODEL/a.mmf", "shallow"},
        {"x\\model\\b.mmf", "second b"},
        {"x\\model\\c.mmf", nullptr},
    };
    for (const auto& c : cases) {
        std::unique_ptr<MoDataFile> f = OpenDataFile(c.path);
        if (!c.content) {
            EXPECT_EQ(f, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(ReadAll(*f), c.content) << c.path;
        // GetPath returns the path exactly as the caller gave it, not the folded form that was
        // looked up.
        EXPECT_STREQ(f->GetPath(), c.path);
    }
    EXPECT_TRUE(UnregisterVDisk(&first));
    // Removed from the guard's list because it is already unregistered; the next line shows that a
    // second unregister returns false.
    registered.archives.erase(registered.archives.begin());
    EXPECT_FALSE(UnregisterVDisk(&first));
    EXPECT_FALSE(RegisterVDisk(nullptr));
    std::unique_ptr<MoDataFile> f = OpenDataFile("C:\\Game\\data\\model\\a.mmf");
    ASSERT_NE(f, nullptr);
    // With the first archive gone, the same path now reaches the second archive's entry.
    EXPECT_EQ(ReadAll(*f), "second a");
}

TEST(OpenDataFile, AReaderOverAnEntryGivesItsBufferBackOnce) {
    fstest::TempDir dir;
    auto archive = std::make_shared<MoVDFile>();
    ASSERT_TRUE(archive->Open(WriteArchive(dir, "p.mvd", {Entry(u"a.bin", archive_test::SampleBytes(9000, 1, true), 2)})));
    Registered registered;
    registered.Add(archive);
    // Pooling is on and the pool emptied, so the idle counts below start from a known state.
    MoStreamUtil::SetPooling(true);
    MoStreamUtil::Clear();
    {
        std::unique_ptr<MoDataFile> f = OpenDataFile("x\\a.bin");
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->Reader()->IsWritable()) << "the decoded bytes may be shared";
        const size_t idle = MoStreamUtil::IdleCount();  // the compressed bytes' buffer
        // Close gives the decoded buffer back to the pool once; destroying the closed file
        // afterwards must not give it back again.
        f->Close();
        EXPECT_EQ(MoStreamUtil::IdleCount(), idle + 1);
        f.reset();
        EXPECT_EQ(MoStreamUtil::IdleCount(), idle + 1);
    }
    MoStreamUtil::Clear();
    MoStreamUtil::SetPooling(false);
}

}  // namespace
