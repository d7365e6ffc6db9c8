/*
 * Tests the virtual-disk manager, which mounts archive files under their file names and hands out
 * shared references to them. A mount is keyed only by the file name, so a second add under the
 * same name returns the disk already mounted. Lookups inside a mounted archive drop the first path
 * component and fold case and separators. Unmounting removes only the table's reference: open
 * readers keep the archive alive and finish reading. Failed mounts are reported through a message
 * box and the log.
 */
#include "engine/resource/QelVDiskMgr.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/resource/ResourceTestSupport.h"
#include "platform/process/Process.h"

namespace {

using namespace rsc_test;

// Records every message box the manager shows as "caption|text|error" or "caption|text|other" and
// answers OK, so no real dialog blocks the test.
struct MessageBoxes {
    std::vector<std::u16string> seen;
    MessageBoxes() {
        // The lambda captures this, so the presenter may only be called while the object lives;
        // the destructor removes it for that reason.
        plat::SetMessageBoxPresenter([this](std::u16string_view text, std::u16string_view caption, uint32_t style) {
            seen.push_back(std::u16string(caption) + u"|" + std::u16string(text) + u"|" +
                           (style == plat::kMbIconError ? u"error" : u"other"));
            return plat::kIdOk;
        });
    }
    // Resets the presenter so later tests do not call into a destroyed object.
    ~MessageBoxes() { plat::SetMessageBoxPresenter(nullptr); }
};

TEST(QelVDiskMgr, MountsByFileNameOnce) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    EXPECT_EQ(QelVDiskMgr::GetInstance(), &disks);
    const std::u16string first = Archive(dir, "Model.mvd", {File(u"a\\x.mmf", Bytes("first"))});
    dir.MakeFile("other/Model.mvd", "not read");
    LogCapture log;
    auto a = disks.AddVDisk(first);
    ASSERT_NE(a, nullptr);
    // Adding the same path again returns the very same shared pointer rather than reopening the
    // file.
    EXPECT_EQ(disks.AddVDisk(first), a);
    // The second file is plain text and not an archive, so getting the same disk back shows it was
    // never opened.
    EXPECT_EQ(disks.AddVDisk(dir.Game(u"other\\Model.mvd")), a) << "the name decides, not the folder";
    EXPECT_NE(log.Lines().find("VDisk name already exist."), std::string::npos);
    EXPECT_EQ(disks.FindVDisk(u"Model.mvd"), a);
    EXPECT_EQ(disks.FindVDisk(u"model.mvd"), nullptr) << "names are case-sensitive";
    disks.RemoveVDisk(u"Model.mvd");
    EXPECT_EQ(disks.FindVDisk(u"Model.mvd"), nullptr);
    // Installed here so any box raised by the over-long name below is caught and not shown.
    MessageBoxes boxes;
    // A name of 1025 characters is refused and nothing is mounted.
    EXPECT_EQ(disks.AddVDisk(std::u16string(1025, u'x')), nullptr);
}

TEST(QelVDiskMgr, AMissingOrDamagedArchiveShowsABoxAndMountsNothing) {
    fstest::TempDir dir;
    dir.MakeFile("Bad.mvd", "not an archive at all");
    QelVDiskMgr disks;
    // Each round gets its own box and log capture, so each name must raise exactly one box and one
    // log line of its own.
    for (const char16_t* name : {u"Missing.mvd", u"Bad.mvd"}) {
        MessageBoxes boxes;
        LogCapture log;
        const std::u16string path = dir.Game(name);
        EXPECT_EQ(disks.AddVDisk(path), nullptr);
        // The caption, the text with the full path, and the error icon style are all checked
        // exactly.
        EXPECT_EQ(boxes.seen, std::vector<std::u16string>{u"File Not Found!|" + path + u" is missing or corrupted.|error"});
        EXPECT_NE(log.Lines().find("[QelVDiskMgr::AddVDisk] Failed to Open :"), std::string::npos);
        EXPECT_EQ(disks.GetMounted().size(), 0u);
    }
    // TestVDisk only checks whether the file opens as an archive; the good archive below is not
    // mounted by it either.
    EXPECT_FALSE(disks.TestVDisk(dir.Game(u"Bad.mvd")));
    EXPECT_TRUE(disks.TestVDisk(Archive(dir, "Good.mvd", {File(u"a.txt", Bytes("a"))})));
    EXPECT_EQ(disks.GetMounted().size(), 0u);
    LogCapture log;
    disks.DeleteAll();
    EXPECT_TRUE(log.Has("[QelVDiskMgr::DeleteAll]"));
}

TEST(QelVDiskMgr, FindFileFoldsCaseAndSeparatorsAndSkipsTheFirstComponent) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    auto a = disks.AddVDisk(Archive(dir, "Model.mvd", {File(u"bango\\sword.mmf", Bytes("s")), File(u"top.mmf", Bytes("t"))}));
    ASSERT_NE(a, nullptr);
    // The first component names no folder of the archive: it is skipped, and the search starts at
    // the archive's root.
    const MoVDEntry* sword = QelVDiskMgr::FindFile(a.get(), u"vdisk root\\bango\\sword.mmf");
    ASSERT_NE(sword, nullptr);
    struct Case {
        std::u16string path;
        const char16_t* found;
    };
    // Case and separators fold, doubled separators count as one, and a path must end exactly at a
    // file: a directory, a trailing extra component, a non-ASCII letter or an embedded NUL finds
    // nothing.
    const Case cases[] = {
        {u"VDISK ROOT/BANGO//Sword.MMF", u"bango\\sword.mmf"},
        {u"anything\\bango\\sword.mmf", u"bango\\sword.mmf"},
        {u"top.mmf", u"top.mmf"},
        {u"sword.mmf", nullptr},
        {u"", nullptr},
        {u"\\\\//", nullptr},
        {u"x\\bango", nullptr},
        {u"x\\bango\\sword.mmf\\more", nullptr},
        {u"x\\b\u00c4ngo\\sword.mmf", nullptr},
        {std::u16string(u"x\\bango\0\\sword.mmf", 18), nullptr},
    };
    for (const auto& c : cases) {
        const MoVDEntry* e = QelVDiskMgr::FindFile(a.get(), c.path);
        EXPECT_EQ(e ? e->GetPath() : std::u16string(u"(none)"), c.found ? c.found : u"(none)")
            << std::string(c.path.begin(), c.path.end());
    }
    // A null archive finds nothing rather than failing.
    EXPECT_EQ(QelVDiskMgr::FindFile(nullptr, u"top.mmf"), nullptr);
    // FindEntry also answers directories, with the same case folding.
    EXPECT_EQ(QelVDiskMgr::FindEntry(a.get(), u"vdisk root\\BANGO"), a->Root().FindDir(u"bango"));
    EXPECT_EQ(QelVDiskMgr::FindEntry(a.get(), u"vdisk root"), &a->Root());
    // A hundred thousand leading separators are all skipped and still reach the root file.
    EXPECT_EQ(QelVDiskMgr::FindFile(a.get(), std::u16string(100000, u'\\') + u"top.mmf"), a->Root().FindFile(u"top.mmf"));
}

TEST(QelVDiskMgr, TheCacheSwitchTurnsTheArchivesCacheOnAndOff) {
    // The switch is a global read live by the archive class, so the test puts the old value back
    // for the tests after it.
    const bool old = g_bVDiskCache;
    g_bVDiskCache = true;
    EXPECT_TRUE(MoVDFile::IsIndexCacheEnabled());
    g_bVDiskCache = false;
    EXPECT_FALSE(MoVDFile::IsIndexCacheEnabled());
    g_bVDiskCache = old;
}

// An unmount drops the mount table's reference: a reader that is open reads on, and the
// archive goes when its last holder lets go.
TEST(QelVDiskMgr, UnmountingUnderAReaderLetsTheReadFinish) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    std::vector<uint8_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    // The weak pointer only watches the archive; the shared pointer AddVDisk returned is dropped
    // at once, leaving the mount table and later the reader as holders.
    std::weak_ptr<MoVDFile> watch = disks.AddVDisk(Archive(dir, "Zone.mvd", {File(u"z\\big.bin", big)}));
    MoMappedFile reader;
    ASSERT_TRUE(MoMappedFile::OpenVDEntry(reader, *QelVDiskMgr::FindFile(watch.lock().get(), u"x\\z\\big.bin")));
    disks.RemoveVDisk(u"Zone.mvd");
    EXPECT_EQ(disks.FindVDisk(u"Zone.mvd"), nullptr);
    // The reader still holds the archive after the unmount.
    EXPECT_FALSE(watch.expired());
    std::vector<uint8_t> read(big.size());
    EXPECT_EQ(reader.Read(read.data(), 1, read.size()), big.size());
    EXPECT_EQ(read, big);
    reader.Close();
    // The reader was the last holder, so closing it frees the archive.
    EXPECT_TRUE(watch.expired());
}

TEST(QelVDiskMgr, UnmountingWhileAnotherThreadReadsEntries) {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    const std::u16string path = Archive(dir, "Zone.mvd", {File(u"z\\a.bin", Bytes(std::string(5000, 'a')))});
    // Twenty rounds of mount, concurrent reads and unmount, so a race has many chances to show.
    for (int round = 0; round < 20; ++round) {
        ASSERT_NE(disks.AddVDisk(path), nullptr);
        std::atomic<int> reads{0};
        std::thread loader([&] {
            for (;;) {
                std::shared_ptr<MoVDFile> a = disks.FindVDisk(u"Zone.mvd");
                // The loop ends once the unmount is seen.
                if (!a) break;
                MoMappedFile reader;
                ASSERT_TRUE(MoMappedFile::OpenVDEntry(reader, *QelVDiskMgr::FindFile(a.get(), u"x\\z\\a.bin")));
                // The archive reference is dropped before reading, so only the open reader keeps
                // the archive alive.
                a.reset();
                ASSERT_EQ(reader.GetSize(), 5000u);
                ASSERT_EQ(reader.GetData()[4999], 'a');
                ++reads;
            }
        });
        while (reads < 3) std::this_thread::yield();
        disks.RemoveVDisk(u"Zone.mvd");
        loader.join();
    }
}

}  // namespace
