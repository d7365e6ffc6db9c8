/*
 * Tests QelRscMgr through the test's TextMgr. Named resources are held by the manager's map and by
 * counted QelRscHandle objects. An idle pass releases resources that no handle holds once about
 * ten seconds have passed since their last use. Files are found through search folders in mounted
 * archives and on disk. The pass reads the time from TestClock, while loads and uses take their
 * stamp from FrameTick, so tests steer the two separately. The pass runs only once its interval
 * has passed since the previous one, frees at most 4096 resources per pass, copes with the tick
 * wrapping and stays consistent while threads load at the same time.
 */
#include "engine/resource/QelRscMgr.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/resource/ResourceTestSupport.h"
#include "platform/time/Clock.h"

namespace {

using namespace rsc_test;

// Runs the idle pass at `now`, with resources stamped by the frame tick the test sets.
struct IdleFixture : ::testing::Test {
    // Both start at 100000. The clock is the time a pass runs at, and tick is the stamp a load,
    // use or release records.
    plat::TestClock clock{100000};
    FrameTick tick{100000};
    TextMgr mgr;
    void PassAt(uint32_t now) {
        clock.SetTicks(now);
        mgr.ReleaseIdle();
    }
};

TEST_F(IdleFixture, ALastHandleLeavesTheResourceUntilAPassTenSecondsAfterItsRelease) {
    {
        QelRscHandle<TextRsc> h = mgr.LoadText(u"a");
        ASSERT_TRUE(h);
        // 2 = the handle plus the map's own reference.
        EXPECT_EQ(h->GetRefCount(), 2) << "the handle and the map";
        tick.Set(103000);  // the release itself counts as a use
    }
    // The map keeps the resource after its last handle goes, until a pass finds it idle.
    EXPECT_EQ(mgr.GetRscCount(), 1u);
    // Released at 103000: 112999 is 9999 ms later and it stays, while 114200 is 11200 ms later and
    // it goes. live at 0 shows the object was deleted, not just unlisted.
    PassAt(112999);
    EXPECT_EQ(mgr.GetRscCount(), 1u) << "9999 ms after the release";
    PassAt(114200);
    EXPECT_EQ(mgr.GetRscCount(), 0u);
    EXPECT_EQ(TextRsc::live, 0);
}

TEST_F(IdleFixture, NoPassRunsBeforeTheManagersInterval) {
    // The interval lies in 1000..1199 ms, so a test can place a pass just inside it.
    const uint32_t interval = mgr.GetPassInterval();
    EXPECT_GE(interval, 1000u);
    EXPECT_LE(interval, 1199u);
    mgr.LoadText(u"a");
    // "a" was stamped at 100000, 100000 ms before this first pass.
    PassAt(200000);  // the first pass: the resource is idle and goes
    EXPECT_EQ(mgr.GetRscCount(), 0u);
    tick.Set(200000);
    mgr.LoadText(u"b");
    // FindRsc restamps "b" with tick 100, so any pass from 200000 on finds it idle.
    tick.Set(100);  // stamped long before: idle at once
    mgr.FindRsc(u"b");
    // One millisecond short of the interval since the pass at 200000, so no pass runs; at exactly
    // the interval it does.
    PassAt(200000 + interval - 1);
    EXPECT_EQ(mgr.GetRscCount(), 1u) << "the interval has not passed";
    PassAt(200000 + interval);
    EXPECT_EQ(mgr.GetRscCount(), 0u);
}

TEST_F(IdleFixture, TheTickWrapsBetweenAUseAndThePass) {
    // The idle time is counted as now minus the last use in unsigned arithmetic. 0x00002000 -
    // 0xFFFFFF00 wraps to 0x2100, which is 8448 ms.
    tick.Set(0xFFFFFF00u);
    mgr.LoadText(u"a");
    // 240 ms later: "last use + idle time <= now" would wrap and call it idle.
    PassAt(0xFFFFFFF0u);
    EXPECT_EQ(mgr.GetRscCount(), 1u);
    PassAt(0x00002000u);  // 8448 ms, across the wrap
    EXPECT_EQ(mgr.GetRscCount(), 1u);
    PassAt(0x00002000u + 1700);  // 10148 ms
    EXPECT_EQ(mgr.GetRscCount(), 0u);
}

TEST_F(IdleFixture, APassReleasesAtMost4096InNameOrder) {
    // All 5000 are unhandled and stamped 100000 ms before the pass. The cap of 4096 leaves 5000 -
    // 4096 = 904. Zero-padded names make name order equal number order, so r0000..r4095 go first.
    for (int i = 0; i < 5000; ++i) mgr.LoadText(FormatString(u"r%04d", i));
    PassAt(200000);
    ASSERT_EQ(mgr.GetRscCount(), 904u);
    EXPECT_EQ(mgr.GetRscNames().front(), u"r4096") << "the first 4096 names went";
    // 2000 ms later, which is beyond the interval, so this pass runs and frees the remaining 904.
    PassAt(202000);
    EXPECT_EQ(mgr.GetRscCount(), 0u);
}

// ReleaseAll frees only resources that no handle holds; "held" keeps its count of 2 (handle plus
// map).
TEST(QelRscMgr, ReleaseAllKeepsWhatHandlesHold) {
    TextMgr mgr;
    QelRscHandle<TextRsc> held = mgr.LoadText(u"held");
    mgr.LoadText(u"loose");
    mgr.ReleaseAll();
    EXPECT_EQ(mgr.GetRscNames(), std::vector<MoString>{u"held"});
    EXPECT_EQ(held->GetRefCount(), 2);
}

TEST(QelRscMgr, HandlesCountAndAssignOnlyAcrossResources) {
    TextMgr mgr;
    QelRscHandle<TextRsc> a = mgr.LoadText(u"a"), b = mgr.LoadText(u"b");
    // Each handle starts at 2 (the handle and the map); the copy c makes a's count 3.
    QelRscHandle<TextRsc> c = a;
    EXPECT_EQ(a->GetRefCount(), 3);
    c = a;  // the same resource: nothing changes
    EXPECT_EQ(a->GetRefCount(), 3);
    // Reassigning c moves one count from a to b.
    c = b;
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(b->GetRefCount(), 3);
    // A handle of the base type converts from the derived one and points at the same object.
    QelRscHandle<QelRsc> base = b;
    EXPECT_EQ(base.GetPtr(), b.GetPtr());
    EXPECT_FALSE(QelRscHandle<TextRsc>());
    // Before removal b is held by b, c, base and the map: 4. Removing the entry drops the map's
    // reference and leaves 3.
    mgr.RemoveRsc(base);
    EXPECT_EQ(mgr.GetRscCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 3) << "the map's reference went with the entry";
}

// Neither is less when priority and last use are equal. Setting b's priority to 0 makes b less
// than a with the same last use, so priority is compared before last use and a's default is above
// 0.
TEST(QelRscMgr, IsLessByPriorityThenLastUse) {
    TextRsc a, b;
    a.SetLastUse(5);
    b.SetLastUse(7);
    EXPECT_TRUE(a.IsLess(b));
    EXPECT_FALSE(b.IsLess(a));
    b.SetLastUse(5);
    EXPECT_FALSE(a.IsLess(b));
    EXPECT_FALSE(b.IsLess(a));
    b.SetPriority(0);
    EXPECT_TRUE(b.IsLess(a));
}

// Destroying the manager clears the resource's manager pointer and drops the map's reference,
// leaving count 1. Resetting the handle then deletes it, so live returns to 0.
TEST(QelRscMgr, AHandleThatOutlivesItsManagerDeletesTheResourceAlone) {
    QelRscHandle<TextRsc> kept;
    {
        TextMgr mgr;
        kept = mgr.LoadText(u"kept");
    }
    EXPECT_EQ(kept->GetManager(), nullptr);
    EXPECT_EQ(kept->GetRefCount(), 1);
    kept.Reset();
    EXPECT_EQ(TextRsc::live, 0);
}

struct FolderFixture : ::testing::Test {
    fstest::TempDir dir;
    QelVDiskMgr disks;
    TextMgr mgr;
    std::shared_ptr<MoVDFile> Mount(const std::string& name, const std::vector<mvd::PackEntry>& files) {
        return disks.AddVDisk(Archive(dir, name, files));
    }
    // Loads through the manager's folder search into a mapped reader; "(none)" when no folder
    // yields the name.
    std::string Read(const MoString& name) {
        MoMappedFile reader;
        return mgr.LoadFileData(reader, name) ? ReadAll(reader) : "(none)";
    }
};

TEST_F(FolderFixture, TheFirstIndexedCopyOfANameIsRead) {
    // a.dds sits under tex\deep in one.mvd and under tex in two.mvd. one is added first, so its
    // copy is indexed first. Lookups use the bare name and ignore case.
    auto one = Mount("one.mvd", {File(u"tex\\deep\\a.dds", Bytes("first")), File(u"tex\\b.dds", Bytes("b"))});
    auto two = Mount("two.mvd", {File(u"tex\\a.dds", Bytes("second")), File(u"other\\c.dds", Bytes("c"))});
    mgr.AddSearchDir(one, u"vdisk root\\tex\\");
    mgr.AddSearchDir(two, u"vdisk root\\tex\\");
    EXPECT_TRUE(mgr.FileExists(u"A.DDS"));
    EXPECT_EQ(Read(u"A.DDS"), "first");
    EXPECT_EQ(mgr.FindIndexed(u"a.dds")->folder, u"vdisk root\\tex\\") << "a sub-directory keeps its top folder";
    EXPECT_FALSE(mgr.FileExists(u"c.dds"));
    EXPECT_FALSE(mgr.FileExists(u"tex\\b.dds")) << "names with folders are not in the index";
    // A folder added after the index was built is seen by the next lookup.
    mgr.AddSearchDir(two, u"vdisk root\\other\\");
    EXPECT_EQ(Read(u"c.dds"), "c");
    // Dropping one.mvd's folders lets the next lookup reach two.mvd's copy.
    mgr.ClearTempSearchList(one.get());
    EXPECT_EQ(Read(u"a.dds"), "second");
}

TEST_F(FolderFixture, DiskFoldersAreKeptOnceAndReadOnlyWhenAllowed) {
    dir.MakeFile("loose/l.txt", "loose");
    // The same folder text added twice is kept once.
    mgr.AddSearchDir(nullptr, dir.Game(u"loose\\"));
    mgr.AddSearchDir(nullptr, dir.Game(u"loose\\"));
    mgr.AddSearchDir(nullptr, dir.Game(u"LOOSE\\"));
    EXPECT_EQ(mgr.GetDiskFolders().size(), 2u) << "the same text once; another case is another text";
    {
        // VDiskOnly(true) shuts out disk folders while it lives, and the loose file is not found.
        VDiskOnly only(true);
        EXPECT_EQ(Read(u"l.txt"), "(none)");
    }
    VDiskOnly loose(false);
    EXPECT_EQ(Read(u"l.txt"), "loose");
    // A name that is itself a full path is tried as given before any folder.
    EXPECT_EQ(Read(dir.Game(u"loose\\l.txt")), "loose") << "the name itself first";
    EXPECT_EQ(Read(u"missing.txt"), "(none)");
}

TEST_F(FolderFixture, OpenFileInDirFindsAFullPathInOneArchive) {
    auto one = Mount("one.mvd", {File(u"sound\\table.txt", Bytes("table"))});
    MoMappedFile reader;
    // OpenFileInDir needs the entry's full path within the archive; the bare name directly under
    // the root is not found.
    ASSERT_TRUE(QelRscMgr::OpenFileInDir(u"vdisk root\\sound\\table.txt", one.get(), reader));
    EXPECT_EQ(ReadAll(reader), "table");
    EXPECT_FALSE(QelRscMgr::OpenFileInDir(u"vdisk root\\table.txt", one.get(), reader));
}

// Eight threads load one name at once while the main thread runs idle passes; under the
// sanitizers this also checks that no handle counts up a freed resource.
TEST(QelRscMgr, ThreadsLoadingOneNameEndWithOneResource) {
    // Every stamp is 0 while the clock starts at 50000 ms, so each pass finds any unhandled
    // resource idle and races the loading threads for it.
    plat::TestClock clock(50000);
    FrameTick tick(0);
    TextMgr mgr;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<TextRsc*> got(8, nullptr);
    for (int t = 0; t < 8; ++t) {
        // Each thread loads "shared" 300 times, together with seven names of its own that cycle
        // with i % 7, while each earlier handle goes out of scope.
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 300; ++i) {
                QelRscHandle<TextRsc> h = mgr.LoadText(u"shared");
                ASSERT_TRUE(h);
                if (i == 299) got[t] = h.GetPtr();
                QelRscHandle<TextRsc> other = mgr.LoadText(FormatString(u"t%d-%d", t, i % 7));
                ASSERT_TRUE(other);
            }
        });
    }
    go = true;
    // 200 passes 1200 ms apart. That exceeds the largest interval of 1199, so every pass runs.
    for (int pass = 0; pass < 200; ++pass) {
        clock.Advance(1200);
        mgr.ReleaseIdle();
    }
    for (auto& th : threads) th.join();
    QelRscHandle<TextRsc> last = mgr.LoadText(u"shared");
    // With the threads done, only last holds "shared"; a count of 2 shows no stray counts were
    // left.
    EXPECT_EQ(last->GetRefCount(), 2) << "one handle and the map";
    mgr.ReleaseAll();
    EXPECT_EQ(mgr.GetRscNames(), std::vector<MoString>{u"shared"});
    last.Reset();
    // After the last handle goes, ReleaseAll frees "shared" too, and no TextRsc object is left
    // alive.
    mgr.ReleaseAll();
    EXPECT_EQ(mgr.GetRscCount(), 0u);
    EXPECT_EQ(TextRsc::live, 0);
}

}  // namespace
