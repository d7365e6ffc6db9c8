/*
 * Tests the Windows-style file functions in a temporary folder. Game paths use backslashes and
 * match existing names without regard to case, while new entries keep the caller's case. Each
 * failure must return false or an empty result and leave the matching Windows code as the thread's
 * last error, which ExpectRefusals checks after clearing it. TempDir gives each test its own
 * folder: Game builds a game path below it and Native a local one.
 */
#include "platform/fs/FileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"
#include "platform/fs/Utf16TextFile.h"

namespace {

namespace fs = std::filesystem;

struct Refusal {
    std::u16string path;  // below the test folder
    uint32_t error;
};

// Each call must fail and leave its Windows code as the thread's last error.
template <typename Operation>
void ExpectRefusals(const fstest::TempDir& dir, Operation operation, std::initializer_list<Refusal> cases) {
    for (const auto& c : cases) {
        // Clearing first ensures the code checked was set by this call and not left over from an
        // earlier one.
        plat::SetLastError(0);
        EXPECT_FALSE(operation(dir.Game(c.path))) << plat::Utf16ToUtf8Lossy(c.path);
        EXPECT_EQ(plat::GetLastError(), c.error) << plat::Utf16ToUtf8Lossy(c.path);
    }
}

TEST(CreateDirectory, MakesOneLevelInTheCallersCase) {
    fstest::TempDir dir;
    // The trailing backslash is accepted, and the folder is created with the case given.
    EXPECT_TRUE(plat::CreateDirectory(dir.Game(u"ScreenShot\\")));
    EXPECT_TRUE(fs::is_directory(dir.Native("ScreenShot")));

    // An existing folder is refused whatever its case or trailing backslash, and a missing parent
    // is not created.
    ExpectRefusals(dir, plat::CreateDirectory,
                   {
                       {u"ScreenShot", plat::kErrorAlreadyExists},
                       {u"SCREENSHOT\\", plat::kErrorAlreadyExists},
                       {u"missing\\sub", plat::kErrorPathNotFound},
                   });
    fstest::QuietDebugOutput quiet;
    // These two paths lie outside the test folder: an empty path gives kErrorPathNotFound, and one
    // climbing out with .. gives kErrorBadPathname.
    EXPECT_FALSE(plat::CreateDirectory(u""));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorPathNotFound);
    EXPECT_FALSE(plat::CreateDirectory(u"..\\escape"));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorBadPathname);
}

TEST(CreateDirectories, CreatesWhatIsMissingAndReusesWhatMatches) {
    fstest::TempDir dir;
    dir.MakeDir("Data/Cache");
    // Existing levels match Data/Cache without regard to case and are reused, so only Sub and
    // Deeper are created.
    EXPECT_TRUE(plat::CreateDirectories(dir.Game(u"DATA\\cache\\Sub\\Deeper\\")));
    EXPECT_TRUE(fs::is_directory(dir.Native("Data/Cache/Sub/Deeper")));
    EXPECT_TRUE(plat::CreateDirectories(dir.Game(u"data\\CACHE\\sub"))) << "an existing folder is success";
    // The root still holds only Data, so no second folder differing only in case was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), fs::directory_iterator()), 1);

    dir.MakeFile("Data/blocker");
    // With a file in the way, a path below it is not found and the file's own name already exists.
    ExpectRefusals(dir, plat::CreateDirectories,
                   {
                       {u"data\\blocker\\x", plat::kErrorPathNotFound},
                       {u"data\\BLOCKER", plat::kErrorAlreadyExists},
                   });
}

TEST(DeleteFile, RemovesFilesOnly) {
    fstest::TempDir dir;
    dir.MakeFile("_cachedir/Model.mvd-1-2");
    dir.MakeDir("Folder");
    // Each part of the path matches the name on disk without regard to case.
    EXPECT_TRUE(plat::DeleteFile(dir.Game(u"_CacheDir\\model.MVD-1-2")));
    EXPECT_FALSE(dir.Exists("_cachedir/Model.mvd-1-2"));

    // After the delete the old name is gone. A missing folder gives kErrorPathNotFound, and a
    // folder is refused with access denied rather than deleted.
    ExpectRefusals(dir, plat::DeleteFile,
                   {
                       {u"_cachedir\\Model.mvd-1-2", plat::kErrorFileNotFound},
                       {u"nowhere\\x", plat::kErrorPathNotFound},
                       {u"folder", plat::kErrorAccessDenied},
                   });
}

TEST(DeleteFile, ReadOnlyFilesNeedMakingWritableFirst) {
    fstest::TempDir dir;
    dir.MakeFile("old.cache");
    const std::u16string path = dir.Game(u"OLD.cache");
    ASSERT_TRUE(plat::SetFileReadOnly(path, true));
    EXPECT_TRUE(plat::GetFileStat(path)->readOnly);
    plat::SetLastError(0);
    // A read-only file cannot be deleted until MakeFileWritable clears the flag, and that call
    // fails on a file that no longer exists.
    EXPECT_FALSE(plat::DeleteFile(path));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
    EXPECT_TRUE(plat::MakeFileWritable(path));
    EXPECT_FALSE(plat::GetFileStat(path)->readOnly);
    EXPECT_TRUE(plat::DeleteFile(path));
    plat::SetLastError(0);
    EXPECT_FALSE(plat::MakeFileWritable(path));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
}

struct MoveCase {
    const char* name;
    std::u16string from;
    std::u16string to;
    bool ok;
    uint32_t error;
    const char* landsAt;  // for a successful move
    const char* gone;     // the source's name, no longer on disk after a move
};

TEST(MoveFile, NeverReplacesAnExistingTarget) {
    // Each case runs in a fresh folder holding a.tmp, b.idx and sub/keep. A failed move must leave
    // both files' contents unchanged, whatever the case of the target.
    const MoveCase cases[] = {
        {"plain rename", u"a.tmp", u"a.idx", true, 0, "a.idx", "a.tmp"},
        {"into a folder of other case", u"A.TMP", u"SUB\\New.Idx", true, 0, "sub/New.Idx", "a.tmp"},
        {"onto an existing file", u"a.tmp", u"b.idx", false, plat::kErrorAlreadyExists, nullptr, nullptr},
        {"onto an existing file of other case", u"a.tmp", u"B.IDX", false, plat::kErrorAlreadyExists, nullptr, nullptr},
        {"onto a folder", u"a.tmp", u"Sub", false, plat::kErrorAlreadyExists, nullptr, nullptr},
        {"change of case only", u"a.tmp", u"A.Tmp", true, 0, "A.Tmp", "a.tmp"},
        {"to itself", u"a.tmp", u"a.tmp", true, 0, "a.tmp", nullptr},
        {"a folder", u"sub", u"Moved", true, 0, "Moved/keep", "sub"},
        {"missing source", u"none.tmp", u"x.idx", false, plat::kErrorFileNotFound, nullptr, nullptr},
        {"missing target folder", u"a.tmp", u"nowhere\\x.idx", false, plat::kErrorPathNotFound, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        fstest::TempDir dir;
        dir.MakeFile("a.tmp", "new index");
        dir.MakeFile("b.idx", "old index");
        dir.MakeFile("sub/keep", "k");
        plat::SetLastError(0);
        EXPECT_EQ(plat::MoveFile(dir.Game(c.from), dir.Game(c.to)), c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(dir.Exists(c.landsAt)) << c.name;
            // gone is null for a move onto itself, where the source name still exists.
            if (c.gone) {
                EXPECT_FALSE(dir.Exists(c.gone)) << c.name;
            }
        } else {
            EXPECT_EQ(plat::GetLastError(), c.error) << c.name;
            EXPECT_EQ(dir.ReadFile("a.tmp"), "new index") << c.name;
            EXPECT_EQ(dir.ReadFile("b.idx"), "old index") << c.name;
        }
    }
}

TEST(MoveFile, CaseOnlyRenameChangesTheNameOnDisk) {
    fstest::TempDir dir;
    dir.MakeFile("readme.txt", "r");
    // A rename that changes only the case must change the entry's name on disk.
    ASSERT_TRUE(plat::MoveFile(dir.Game(u"readme.txt"), dir.Game(u"ReadMe.TXT")));
    const auto entries = plat::ListDirectory(dir.Game());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, u"ReadMe.TXT");
}

TEST(FileStat, GivesSizeTimesAndKind) {
    fstest::TempDir dir;
    dir.MakeFile("Model.mvd", std::string(1234, 'm'));
    dir.MakeDir("Folder");
    // Sets the file's modification time to a count of seconds since 1970, going through the file
    // clock.
    const auto setTime = [&](int64_t seconds) {
        fs::last_write_time(dir.Native("Model.mvd"),
                            std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{seconds}}));
    };
    struct {
        int64_t seconds;
        int32_t seconds32;
    } const times[] = {
        {1234567890, 1234567890},
        {0x7FFFFFFF, 0x7FFFFFFF},
        {int64_t(0x80000000) + 5, int32_t(-2147483643)},  // the 32-bit time wraps after 2038
    };
    for (const auto& t : times) {
        setTime(t.seconds);
        const auto st = plat::GetFileStat(dir.Game(u"MODEL.MVD"));
        ASSERT_TRUE(st);
        EXPECT_EQ(st->size, 1234);
        EXPECT_EQ(st->mtime, t.seconds);
        EXPECT_EQ(st->mtime32, t.seconds32);
        EXPECT_FALSE(st->isDirectory);
    }
    EXPECT_EQ(plat::GetFileSize(dir.Game(u"model.mvd")), 1234);
    EXPECT_TRUE(plat::GetFileStat(dir.Game(u"folder"))->isDirectory);
    // GetFileSize gives -1 for a folder, as it does for a missing file.
    EXPECT_EQ(plat::GetFileSize(dir.Game(u"folder")), -1);

    plat::SetLastError(0);
    EXPECT_FALSE(plat::GetFileStat(dir.Game(u"none")));
    // A missing file in an existing folder gives kErrorFileNotFound; a missing folder along the
    // path gives kErrorPathNotFound.
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
    EXPECT_EQ(plat::GetFileSize(dir.Game(u"none\\x")), -1);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorPathNotFound);
}

TEST(FileExists, MeansOpensForReading) {
    fstest::TempDir dir;
    dir.MakeFile("Prop.ini");
    dir.MakeDir("Folder");
    EXPECT_TRUE(plat::FileExists(dir.Game(u"prop.INI")));
    EXPECT_FALSE(plat::FileExists(dir.Game(u"Prop.txt")));
    // A folder does not count as an existing file.
    EXPECT_FALSE(plat::FileExists(dir.Game(u"Folder")));
}

TEST(ListDirectory, ListsNamesAndFolderFlagsInNameOrder) {
    fstest::TempDir dir;
    dir.MakeFile("Cache/b.txt");
    dir.MakeFile("Cache/A.txt");
    dir.MakeFile("Cache/C.dat");
    dir.MakeDir("Cache/sub");
    const auto entries = plat::ListDirectory(dir.Game(u"CACHE\\"));
    ASSERT_TRUE(entries);
    const struct {
        std::u16string name;
        bool isDirectory;
    } expected[] = {{u"A.txt", false}, {u"b.txt", false}, {u"C.dat", false}, {u"sub", true}};
    ASSERT_EQ(entries->size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].name);
        EXPECT_EQ((*entries)[i].isDirectory, expected[i].isDirectory);
    }
    EXPECT_TRUE(plat::ListDirectory(dir.Game(u"cache\\sub"))->empty());
    plat::SetLastError(0);
    // A missing folder gives file not found, while a file used as a folder gives path not found.
    EXPECT_FALSE(plat::ListDirectory(dir.Game(u"nothere")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
    EXPECT_FALSE(plat::ListDirectory(dir.Game(u"cache\\b.txt")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorPathNotFound);
}

TEST(GetCurrentDirectory, GivesAGamePathThatResolvesBack) {
    fstest::TempDir dir;
    dir.MakeFile("SaveData/x.mud");
    fstest::CurrentDirGuard cwd(dir.Root());
    // With the working directory set to the test folder, the returned game path must equal
    // dir.Game() and reach files below it in any case.
    const std::u16string here = plat::GetCurrentDirectory();
    EXPECT_EQ(here, dir.Game());
    EXPECT_TRUE(plat::FileExists(here + u"\\savedata\\X.MUD"));
}

TEST(Utf16TextFile, WritesBomAndCrLfLines) {
    fstest::TempDir dir;
    plat::Utf16TextWriter w;
    ASSERT_TRUE(w.Create(dir.Game(u"QelGame.log")));
    // WriteLine ends the line with CR LF, while Write adds its text with no translation.
    ASSERT_TRUE(w.WriteLine(u"\u0041\uD55C"));  // "A" and a Hangul syllable
    ASSERT_TRUE(w.Write(u"\n"));                // raw: no translation
    ASSERT_TRUE(w.Close());
    // Little-endian UTF-16 with a byte-order mark: FF FE, then A as 41 00, U+D55C as 5C D5, CR LF
    // as 0D 00 0A 00 and the raw LF as 0A 00, 12 bytes in all.
    const std::string expected("\xFF\xFE" "A\0\x5C\xD5" "\r\0\n\0" "\n\0", 12);
    EXPECT_EQ(dir.ReadFile("QelGame.log"), expected);
    const auto text = plat::ReadUtf16TextFile(dir.Game(u"qelgame.LOG"));
    ASSERT_TRUE(text);
    // Reading drops the mark and keeps the line ends as written.
    EXPECT_EQ(*text, u"A\uD55C\r\n\n");
}

TEST(Utf16TextFile, RefusesFilesThatAreNotUtf16Text) {
    fstest::TempDir dir;
    // Only a little-endian mark followed by whole UTF-16 units is accepted. A file holding only
    // the mark gives empty text.
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"empty", "", false},
        {"one byte", std::string("\xFF", 1), false},
        {"big-endian mark", std::string("\xFE\xFF\0A", 4), false},
        {"no mark", std::string("A\0", 2), false},
        {"odd length", std::string("\xFF\xFE" "A\0B", 5), false},
        {"mark only", std::string("\xFF\xFE", 2), true},
    };
    for (const auto& c : cases) {
        dir.MakeFile("t.txt", c.bytes);
        plat::SetLastError(0);
        const auto text = plat::ReadUtf16TextFile(dir.Game(u"t.txt"));
        EXPECT_EQ(text.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(plat::GetLastError(), plat::kErrorFileInvalid) << c.name;
        }
    }
    // A missing file gives kErrorFileNotFound rather than kErrorFileInvalid.
    EXPECT_FALSE(plat::ReadUtf16TextFile(dir.Game(u"missing.txt")));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
}

}  // namespace
