/*
 * Tests the path resolver that turns a Windows-style UTF-16 path into a native path by matching
 * each folder and file name against the disk without regard to case. Each test builds a fresh
 * mixed-case tree in a temporary folder with MakeFixture. It passes game-style paths to
 * plat::ResolvePath, using backslashes, forward slashes, '.', '..' and drive letters. It then
 * checks the returned status, the native spelling, the error code and, where asked, the directory
 * flag. The tests cover a lookup table, relative paths under a guarded current folder, changes
 * made between calls, drive-letter roots, refused inputs, and a seeded random sweep checked
 * against std::filesystem.
 */
#include "platform/fs/Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/process/LastError.h"
#include "platform/process/Process.h"
#include "platform/fs/FsTestSupport.h"

namespace {

using plat::PathStatus;

// Mixed-case fixtures as a Windows installation leaves them.
void MakeFixture(const fstest::TempDir& dir) {
    // Sword.MMF sits two folders deep, so a lookup must match case at every level and not only at
    // the leaf.
    dir.MakeFile("Data/Model/Sword.MMF");
    dir.MakeFile("Data/cbd.mvd");
    dir.MakeDir("SaveData");
    // Non-ASCII names test case folding beyond ASCII: Ü against ü, ß, and upper-case Greek
    // letters.
    dir.MakeFile("Über/Straße.txt");
    dir.MakeFile("ΣΊΣΥΦΟΣ/Ärger.TXT");
    // Two names that differ only in case, which a case-insensitive lookup must choose between.
    dir.MakeFile("Twins/DUP.txt");
    dir.MakeFile("Twins/dup.txt");
}

// One lookup row: the input below the fixture folder, the expected status, the expected native
// spelling, and the expected error code.
struct LookupCase {
    std::u16string path;   // below the fixture folder
    PathStatus status;
    const char* native;    // expected native path below the fixture folder
    // Zero for kFound rows, file-not-found when only the leaf is missing, and path-not-found when
    // a folder on the way is missing.
    uint32_t error;
};

// In the row with a doubled separator, '.' and 'Model\\..\\model', the dots are applied before
// matching, so the input still ends at Sword.MMF. A trailing separator ('savedata\\') yields the
// folder without one, and a file used as a folder ('cbd.mvd\\inside') counts as a missing folder.
const LookupCase kLookupCases[] = {
    {u"Data\\Model\\Sword.MMF", PathStatus::kFound, "Data/Model/Sword.MMF", 0},
    {u"data\\model\\sword.mmf", PathStatus::kFound, "Data/Model/Sword.MMF", 0},
    {u"DATA/MODEL/SWORD.MMF", PathStatus::kFound, "Data/Model/Sword.MMF", 0},
    {u"data/Model\\sWoRd.mmf", PathStatus::kFound, "Data/Model/Sword.MMF", 0},
    {u"Data\\\\.\\Model\\..\\model\\Sword.mmf", PathStatus::kFound, "Data/Model/Sword.MMF", 0},
    {u"Data\\CBD.mvd", PathStatus::kFound, "Data/cbd.mvd", 0},
    {u"savedata\\", PathStatus::kFound, "SaveData", 0},
    {u"übER\\STRAßE.txt", PathStatus::kFound, "Über/Straße.txt", 0},
    {u"σίσυφος\\ärger.txt", PathStatus::kFound, "ΣΊΣΥΦΟΣ/Ärger.TXT", 0},
    // Simple folding keeps ß apart from "ss"; Windows does too.
    {u"Über\\STRASSE.txt", PathStatus::kLeafMissing, "Über/STRASSE.txt", plat::kErrorFileNotFound},
    // Exact spelling first; otherwise the name that sorts first.
    {u"twins\\dup.txt", PathStatus::kFound, "Twins/dup.txt", 0},
    {u"twins\\DUP.txt", PathStatus::kFound, "Twins/DUP.txt", 0},
    {u"twins\\Dup.txt", PathStatus::kFound, "Twins/DUP.txt", 0},
    // A new name keeps the caller's case inside the matched folders.
    {u"data\\MODEL\\NewFile.Txt", PathStatus::kLeafMissing, "Data/Model/NewFile.Txt", plat::kErrorFileNotFound},
    {u"Data\\Nope\\x.txt", PathStatus::kFolderMissing, "Data/Nope/x.txt", plat::kErrorPathNotFound},
    {u"nope\\deeper\\x.txt", PathStatus::kFolderMissing, "nope/deeper/x.txt", plat::kErrorPathNotFound},
    {u"data\\cbd.mvd\\inside", PathStatus::kFolderMissing, "Data/cbd.mvd/inside", plat::kErrorPathNotFound},
};

// For each row, the fixture folder is put in front of both the input and the expected native path,
// and all three outputs are compared. The label streamed after each expectation names the failing
// row in UTF-8.
TEST(ResolvePath, MatchesEveryComponentIgnoringCase) {
    fstest::TempDir dir;
    MakeFixture(dir);
    for (const auto& c : kLookupCases) {
        const std::u16string path = dir.Game(c.path);
        const plat::ResolvedPath r = plat::ResolvePath(path);
        const std::string label = plat::Utf16ToUtf8Lossy(c.path);
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.native, dir.NativeString(c.native)) << label;
        EXPECT_EQ(r.error, c.error) << label;
    }
}

TEST(ResolvePath, RelativePathsStartAtTheCurrentFolder) {
    fstest::TempDir dir;
    MakeFixture(dir);
    // CurrentDirGuard sets the working folder for the scope of the test, so the relative inputs
    // below start at the fixture root and the expected natives carry no root prefix.
    fstest::CurrentDirGuard cwd(dir.Root());
    const plat::ResolvedPath r = plat::ResolvePath(u"data\\MODEL/sword.mmf");
    EXPECT_EQ(r.status, PathStatus::kFound);
    EXPECT_EQ(r.native, "Data/Model/Sword.MMF");
    // '.\\' names the current folder itself, so it is found and flagged as a directory.
    const plat::ResolvedPath here = plat::ResolvePath(u".\\");
    EXPECT_EQ(here.status, PathStatus::kFound);
    EXPECT_TRUE(here.isDirectory);
    // A missing leaf takes the folder's disk spelling 'SaveData' but keeps the caller's
    // 'Player.mud'.
    const plat::ResolvedPath fresh = plat::ResolvePath(u"SAVEDATA\\Player.mud");
    EXPECT_EQ(fresh.status, PathStatus::kLeafMissing);
    EXPECT_EQ(fresh.native, "SaveData/Player.mud");
}

TEST(ResolvePath, SeesFilesMadeBehindItsBack) {
    fstest::TempDir dir;
    MakeFixture(dir);
    // The first lookup lists the folder; later changes must still be seen at once.
    EXPECT_EQ(plat::ResolvePath(dir.Game(u"data\\model\\sword.mmf")).status, PathStatus::kFound);
    // A file made after the first lookup must resolve with its disk spelling on the very next
    // call.
    dir.MakeFile("Data/Model/Shield.MMF");
    EXPECT_EQ(plat::ResolvePath(dir.Game(u"data\\model\\shield.mmf")).native,
              dir.NativeString("Data/Model/Shield.MMF"));
    // After a rename that only changes case, the same input must report the new spelling
    // 'SWORD.mmf'.
    std::filesystem::rename(dir.Native("Data/Model/Sword.MMF"), dir.Native("Data/Model/SWORD.mmf"));
    EXPECT_EQ(plat::ResolvePath(dir.Game(u"data\\model\\sword.mmf")).native,
              dir.NativeString("Data/Model/SWORD.mmf"));
}

// Drive letters ignore case. 'c' has the default root and 'C:\\' resolves to '/'. Mapping 'q' to
// the fixture root makes 'Q:' paths resolve below it.
TEST(ResolvePath, DriveLettersMapToTheirRoots) {
    EXPECT_EQ(plat::GetDriveRoot(u'c'), std::string(plat::kDefaultDriveRoot));
    const plat::ResolvedPath root = plat::ResolvePath(u"C:\\");
    EXPECT_EQ(root.status, PathStatus::kFound);
    EXPECT_EQ(root.native, "/");

    fstest::TempDir dir;
    MakeFixture(dir);
    plat::SetDriveRoot(u'q', dir.Root().string());
    const plat::ResolvedPath r = plat::ResolvePath(u"Q:\\DATA\\Cbd.mvd");
    // Setting an empty root restores the default, as the last check confirms. The reset runs
    // before the expectations, so a failed check cannot leave Q mapped.
    plat::SetDriveRoot(u'Q', "");
    EXPECT_EQ(r.status, PathStatus::kFound);
    EXPECT_EQ(r.native, dir.NativeString("Data/cbd.mvd"));
    EXPECT_EQ(plat::GetDriveRoot(u'q'), std::string(plat::kDefaultDriveRoot));
}

// An input that ResolvePath must refuse, paired with the error it should report.
struct BadPathCase {
    std::u16string path;
    uint32_t error;
};

// Each input must give kInvalid, an empty native path and the listed error. An empty path gives
// path-not-found. A '..' that climbs above the start, including above a drive root, gives
// bad-pathname. An embedded NUL or a lone surrogate half gives invalid-name.
TEST(ResolvePath, RefusesBadPathsClearly) {
    const BadPathCase cases[] = {
        {u"", plat::kErrorPathNotFound},
        {u"..", plat::kErrorBadPathname},
        {u"..\\x.txt", plat::kErrorBadPathname},
        {u"a\\..\\..\\x.txt", plat::kErrorBadPathname},
        {u"C:\\..\\x.txt", plat::kErrorBadPathname},
        {u"\\..", plat::kErrorBadPathname},
        {std::u16string(u"a\0b.txt", 7), plat::kErrorInvalidName},
        {std::u16string(u"\0", 1), plat::kErrorInvalidName},
        {u"bad\xD800name", plat::kErrorInvalidName},
        {u"bad\xDC00", plat::kErrorInvalidName},
    };
    for (const auto& c : cases) {
        // The capture lives inside the loop body, so each case's Lines() holds only that case's
        // diagnostic.
        fstest::QuietDebugOutput quiet;
        // 12345 is a marker value: reading it back afterwards shows that ResolvePath neither set
        // nor cleared the last error.
        plat::SetLastError(12345);
        const plat::ResolvedPath r = plat::ResolvePath(c.path);
        EXPECT_EQ(r.status, PathStatus::kInvalid) << plat::Utf16ToUtf8Lossy(c.path);
        EXPECT_EQ(r.error, c.error) << plat::Utf16ToUtf8Lossy(c.path);
        EXPECT_TRUE(r.native.empty());
        EXPECT_EQ(plat::GetLastError(), 12345u) << "resolving leaves the last error alone";
        EXPECT_NE(quiet.Lines().find("[plat::ResolvePath]"), std::string::npos);
    }
    // ".." that stays inside the path is fine.
    fstest::TempDir dir;
    MakeFixture(dir);
    // 'SaveData\\..\\' only leaves a folder it entered, so the path resolves normally.
    EXPECT_EQ(plat::ResolvePath(dir.Game(u"SaveData\\..\\Data\\cbd.mvd")).status, PathStatus::kFound);
}

// Hostile paths from a seeded generator never crash the resolver, and every answer is
// consistent with the disk.
TEST(ResolvePath, SurvivesRandomPaths) {
    fstest::TempDir dir;
    MakeFixture(dir);
    fstest::CurrentDirGuard cwd(dir.Root());
    fstest::QuietDebugOutput quiet;
    // The alphabet mixes separators, dots, a colon, the letter C, NUL, both surrogate halves, case
    // variants, ß, '*' and a space, so random strings hit valid and invalid paths alike.
    const char16_t alphabet[] = {u'a', u'D', u'd', u'.', u'\\', u'/', u':', u'C', u'\0', 0xD800, 0xDC00,
                                 u'Ü', u'ü', u'ß', u'*', u' '};
    // A fixed seed gives the same 3000 paths on every run, so any failure can be reproduced.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 3000; ++i) {
        std::u16string path;
        // Lengths run from 0 to 13, and length zero gives the empty path, which must be refused.
        const size_t len = rng() % 14;
        for (size_t k = 0; k < len; ++k) path += alphabet[rng() % std::size(alphabet)];
        const plat::ResolvedPath r = plat::ResolvePath(path);
        // Only empty and NUL-containing inputs have a known status; every other input is checked
        // only for agreement with the disk.
        if (path.empty() || path.find(u'\0') != std::u16string::npos) {
            EXPECT_EQ(r.status, PathStatus::kInvalid);
        }
        // kFound must name something that exists and kLeafMissing something that does not;
        // kFolderMissing and kInvalid are not checked further.
        if (r.status == PathStatus::kFound) {
            EXPECT_TRUE(std::filesystem::exists(r.native)) << r.native;
        }
        if (r.status == PathStatus::kLeafMissing) {
            EXPECT_FALSE(std::filesystem::exists(r.native)) << r.native;
        }
    }
}

}  // namespace
