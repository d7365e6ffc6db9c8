/*
 * Tests the replacing move and the replacing write of the file layer inside a temporary folder.
 * The move cases cover overwriting an existing name whose case differs, and the refusals with
 * their last-error codes. The write cases require that the target is either fully replaced or left
 * exactly as it was. Writes go through a sibling '.tmp' file, and the tests check that it never
 * survives. A failed write must keep the old contents, whether it fails at creating the temporary
 * file or part-way through. FileSizeLimit makes the part-way failure by capping the size of the
 * files this process may write.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "platform/fs/FileSystem.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"

namespace {

namespace fs = std::filesystem;

// The target 'option' matches the existing 'Option' ignoring case, so the move overwrites it under
// its disk spelling and no lowercase twin appears. A target with no existing file is simply
// created.
TEST(MoveFileReplacing, ReplacesAFileAndKeepsItsSpellingOnDisk) {
    fstest::TempDir dir;
    dir.MakeFile("new.tmp", "fresh");
    dir.MakeFile("Option", "stale");
    EXPECT_TRUE(plat::MoveFileReplacing(dir.Game(u"new.tmp"), dir.Game(u"option")));
    EXPECT_EQ(dir.ReadFile("Option"), "fresh");
    EXPECT_FALSE(dir.Exists("new.tmp"));
    EXPECT_FALSE(dir.Exists("option")) << "no second file that differs only in case";

    dir.MakeFile("b", "b");
    EXPECT_TRUE(plat::MoveFileReplacing(dir.Game(u"b"), dir.Game(u"missing-before")));
    EXPECT_EQ(dir.ReadFile("missing-before"), "b");
}

TEST(MoveFileReplacing, RefusesFoldersReadOnlyTargetsAndMissingSources) {
    fstest::TempDir dir;
    dir.MakeFile("src", "x");
    dir.MakeDir("folder");
    dir.MakeFile("locked", "keep");
    ASSERT_TRUE(plat::SetFileReadOnly(dir.Game(u"locked"), true));

    struct Case { std::u16string from, to; uint32_t error; };
    // Each case must fail and leave both files untouched. A folder as target or source, or a
    // read-only target, gives access-denied. A missing source gives file-not-found, and a missing
    // target folder gives path-not-found.
    const Case cases[] = {
        {u"src", u"folder", plat::kErrorAccessDenied},
        {u"folder", u"elsewhere", plat::kErrorAccessDenied},
        {u"src", u"locked", plat::kErrorAccessDenied},
        {u"absent", u"target", plat::kErrorFileNotFound},
        {u"src", u"nofolder\\target", plat::kErrorPathNotFound},
    };
    for (const Case& c : cases) {
        plat::SetLastError(0);
        EXPECT_FALSE(plat::MoveFileReplacing(dir.Game(c.from), dir.Game(c.to)));
        EXPECT_EQ(plat::GetLastError(), c.error);
    }
    EXPECT_EQ(dir.ReadFile("locked"), "keep");
    EXPECT_EQ(dir.ReadFile("src"), "x");
}

// The text flag turns each LF into CRLF, so "a\nb\n" becomes "a\r\nb\r\n"; binary writes keep the
// NUL and the LF. The count of exactly 3 entries shows that no '.tmp' file was left behind.
TEST(WriteFileReplacing, WritesBinaryAndTextAndLeavesNoTemporaryFile) {
    fstest::TempDir dir;
    dir.MakeFile("graphic.ini", "old contents that are longer than the new ones");
    EXPECT_TRUE(plat::WriteFileReplacing(dir.Game(u"graphic.ini"), "a\nb\n", true));
    EXPECT_EQ(dir.ReadFile("graphic.ini"), "a\r\nb\r\n");
    EXPECT_TRUE(plat::WriteFileReplacing(dir.Game(u"option"), std::string("\x01\n\0z", 4), false));
    EXPECT_EQ(dir.ReadFile("option"), std::string("\x01\n\0z", 4));
    EXPECT_TRUE(plat::WriteFileReplacing(dir.Game(u"empty"), "", false));
    EXPECT_TRUE(dir.Exists("empty"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), fs::directory_iterator()), 3);
}

TEST(WriteFileReplacing, AFailureBeforeTheRenameKeepsThePreviousFile) {
    fstest::TempDir dir;
    dir.MakeFile("keymap.txt", "21, 73, 17, 0\r\n");
    dir.MakeDir("keymap.txt.tmp");  // the temporary file cannot be created
    plat::SetLastError(0);
    EXPECT_FALSE(plat::WriteFileReplacing(dir.Game(u"keymap.txt"), "other", true));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
    EXPECT_EQ(dir.ReadFile("keymap.txt"), "21, 73, 17, 0\r\n");

    // A read-only target must also refuse the write and keep its contents, with no 'locked.tmp'
    // remaining.
    dir.MakeFile("locked", "keep");
    ASSERT_TRUE(plat::SetFileReadOnly(dir.Game(u"locked"), true));
    EXPECT_FALSE(plat::WriteFileReplacing(dir.Game(u"locked"), "other", false));
    EXPECT_EQ(dir.ReadFile("locked"), "keep");
    EXPECT_FALSE(dir.Exists("locked.tmp")) << "the temporary file is removed";
}

// Limits the size of files this process may write (a disk that fills up part-way).
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so going over the limit makes the write fail with an error instead
    // of ending the process. Only the soft limit is lowered; the hard limit is kept from old_.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and the previous SIGXFSZ handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST(WriteFileReplacing, AWriteThatFailsPartWayKeepsThePreviousFile) {
    fstest::TempDir dir;
    dir.MakeFile("option", "previous settings");
    const std::string big(256 * 1024, 'x');
    bool written;
    {
        // A 16 KiB cap against a 256 KiB body means the write must stop part-way. The limit is
        // scoped so it is lifted before the checks read the file back.
        FileSizeLimit limit(16 * 1024);
        written = plat::WriteFileReplacing(dir.Game(u"option"), big, false);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(plat::GetLastError(), 0u);
    EXPECT_EQ(dir.ReadFile("option"), "previous settings");
    EXPECT_FALSE(dir.Exists("option.tmp"));
}

}  // namespace
