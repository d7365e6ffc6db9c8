/*
 * Tests plat::File as a C-stdio-like stream over backslash paths: text-mode CR/LF translation on
 * write and read, fopen-style mode strings, seeking and size, line reads, and the Windows error
 * codes left in the thread's last error on failure. Each test builds its fixtures in an
 * fstest::TempDir through the standard library, opens them through dir.Game paths that often
 * differ in letter case from the names on disk, and checks the result against bytes read back the
 * same way. ToDisk and FromDisk spell out the expected translation, so the random test can check
 * any content. The last two tests cover the errno-to-code mapping and that the last error is kept
 * per thread.
 */
#include "platform/fs/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "platform/fs/FileSystem.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/process/LastError.h"
#include "platform/sync/Sync.h"

namespace {

// Reads one-byte elements until Read returns 0, so the result is everything from the current
// position to the end. The 7-byte buffer makes a CR/LF pair straddle two reads, as in
// "123456\r\n".
std::string ReadAll(plat::File& f) {
    std::string out;
    char buf[7];  // small on purpose: translation must hold across read boundaries
    size_t n;
    while ((n = f.Read(buf, 1, sizeof buf)) > 0) out.append(buf, n);
    return out;
}

// The text-mode rules, worked out by hand.
std::string ToDisk(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Every LF gets a CR in front of it, even when a CR already precedes it, so "\r\n" becomes
        // "\r\r\n", as the write cases expect.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
std::string FromDisk(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A CR is dropped only when the very next byte is LF. A lone CR, or one at the very end,
        // stays, so "a\r\r\nb" gives "a\r\nb" and "end\r" is unchanged.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
}

struct TranslationCase {
    const char* mode;
    std::string input;
    std::string expected;
};

TEST(File, TextModeWritesCrLf) {
    const TranslationCase cases[] = {
        {"wt", "a\nb\n", "a\r\nb\r\n"},
        {"w", "x\n", "x\r\n"},  // text is the default
        {"wt", "\r\n", "\r\r\n"},
        {"wt", "\n\n", "\r\n\r\n"},
        {"wt", "", ""},
        {"wb", "a\nb\n", "a\nb\n"},
        {"at", "1\n", "1\r\n"},
    };
    fstest::TempDir dir;
    for (const auto& c : cases) {
        // Removing the file before each case makes the "at" append case start from an empty file
        // instead of the previous case's output.
        std::filesystem::remove(dir.Native("out.txt"));
        plat::File f;
        ASSERT_TRUE(f.Open(dir.Game(u"out.txt"), c.mode)) << c.mode;
        EXPECT_EQ(f.Write(c.input.data(), 1, c.input.size()), c.input.size());
        // Tell counts bytes on disk, so writing "a\nb\n" in text mode leaves the position at 6,
        // not 4.
        EXPECT_EQ(f.Tell(), int64_t(c.expected.size())) << "positions count bytes on disk";
        f.Close();
        EXPECT_EQ(dir.ReadFile("out.txt"), c.expected) << c.mode << " " << c.input;
    }
}

TEST(File, TextModeReadsCrLfAsLf) {
    const TranslationCase cases[] = {
        {"rt", "a\r\nb\r\n", "a\nb\n"},
        {"r", "x\r\n", "x\n"},
        {"rt", "a\rb", "a\rb"},
        {"rt", "a\r\r\nb", "a\r\nb"},
        {"rt", "end\r", "end\r"},
        {"rt", "\n\r\n", "\n\n"},
        {"rb", "a\r\nb", "a\r\nb"},
        {"rt", "123456\r\n", "123456\n"},  // the CR ends the first 7-byte read
    };
    fstest::TempDir dir;
    for (const auto& c : cases) {
        dir.MakeFile("in.txt", c.input);
        plat::File f;
        // The file is made as "in.txt" but opened as "IN.TXT", so each case also checks that
        // lookup ignores letter case.
        ASSERT_TRUE(f.Open(dir.Game(u"IN.TXT"), c.mode));
        EXPECT_EQ(ReadAll(f), c.expected) << c.mode << " " << c.input;
        EXPECT_TRUE(f.Eof());
        // After draining, Tell equals the raw input size even though fewer characters came back,
        // because positions count disk bytes.
        EXPECT_EQ(f.Tell(), int64_t(c.input.size()));
    }
}

TEST(File, TextTranslationHoldsForRandomContent) {
    fstest::TempDir dir;
    // The fixed seed keeps all 60 rounds reproducible. The alphabet mixes CR, LF, a letter and
    // NUL, so pairs, lone CRs and embedded zeros all occur.
    std::mt19937 rng(77);
    const char alphabet[] = {'\r', '\n', 'a', '\0'};
    for (int round = 0; round < 60; ++round) {
        std::string content;
        const size_t len = rng() % 600;
        for (size_t i = 0; i < len; ++i) content += alphabet[rng() % 4];

        // Written in pieces of random size.
        plat::File w;
        ASSERT_TRUE(w.Open(dir.Game(u"t.txt"), "wt"));
        for (size_t at = 0; at < content.size();) {
            // Piece sizes run from 1 to 17, clamped to what is left, so a CR and the LF after it
            // often arrive in separate Write calls.
            const size_t n = std::min<size_t>(1 + rng() % 17, content.size() - at);
            ASSERT_EQ(w.Write(content.data() + at, 1, n), n);
            at += n;
        }
        w.Close();
        ASSERT_EQ(dir.ReadFile("t.txt"), ToDisk(content));

        // The raw bytes read back in pieces of random size.
        dir.MakeFile("t.txt", content);
        plat::File r;
        ASSERT_TRUE(r.Open(dir.Game(u"t.txt"), "rt"));
        std::string back;
        char buf[32];
        for (;;) {
            // Request sizes of 1 to 17 always fit the 32-byte buffer.
            const size_t n = r.Read(buf, 1, 1 + rng() % 17);
            if (n == 0) break;
            back.append(buf, n);
        }
        EXPECT_EQ(back, FromDisk(content)) << "round " << round;
    }
}

TEST(File, ModesBehaveAsTheRuntimes) {
    fstest::TempDir dir;
    auto fresh = [&] { dir.MakeFile("f.bin", "old"); };
    const std::u16string path = dir.Game(u"F.BIN");
    char buf[16] = {};

    fresh();
    plat::File f;
    ASSERT_TRUE(f.Open(path, "rb"));
    EXPECT_EQ(f.Read(buf, 1, 16), 3u);
    // Clearing the last error first proves that the refused Write is what sets access denied.
    plat::SetLastError(0);
    EXPECT_EQ(f.Write("x", 1, 1), 0u) << "a read-only stream refuses writes";
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
    f.Close();

    fresh();
    ASSERT_TRUE(f.Open(path, "wb"));
    EXPECT_EQ(f.Size(), 0) << "w truncates";
    f.Close();

    fresh();
    ASSERT_TRUE(f.Open(path, "ab"));
    f.Write("new", 1, 3);
    f.Close();
    EXPECT_EQ(dir.ReadFile("f.bin"), "oldnew");

    fresh();
    ASSERT_TRUE(f.Open(path, "a+b"));
    ASSERT_TRUE(f.Seek(0, plat::kSeekSet));
    EXPECT_EQ(f.Read(buf, 1, 2), 2u);
    // In "a+" mode the write goes to the end even though the read moved the position to 2, so the
    // file becomes "old!".
    f.Write("!", 1, 1);  // appends whatever the position
    ASSERT_TRUE(f.Seek(0, plat::kSeekSet));
    EXPECT_EQ(f.Read(buf, 1, 16), 4u);
    EXPECT_EQ(std::string(buf, 4), "old!");
    f.Close();

    fresh();
    ASSERT_TRUE(f.Open(path, "r+b"));
    f.Write("X", 1, 1);
    // After 'X' overwrites byte 0, the read continues at position 1 with no seek in between and
    // returns "ld".
    EXPECT_EQ(f.Read(buf, 1, 16), 2u) << "reading right after writing";
    EXPECT_EQ(std::string(buf, 2), "ld");
    f.Close();
    EXPECT_EQ(dir.ReadFile("f.bin"), "Xld");

    fresh();
    ASSERT_TRUE(f.Open(path, "w+b"));
    f.Write("abc", 1, 3);
    // Seeking back 2 from position 3 lands at 1, so the read returns "bc".
    ASSERT_TRUE(f.Seek(-2, plat::kSeekCur));
    EXPECT_EQ(f.Read(buf, 1, 16), 2u);
    EXPECT_EQ(std::string(buf, 2), "bc");
    f.Close();

    // Trailing R and S letters are accepted as hints. D is refused below, as are empty, unknown,
    // doubled or out-of-order mode strings.
    for (const char* hinted : {"rbR", "rbS"}) EXPECT_TRUE(f.Open(path, hinted)) << hinted;
    f.Close();

    for (const char* bad : {"", "x", "rw", "rbt", "r++", "rbD", "+r"}) {
        plat::SetLastError(0);
        EXPECT_FALSE(f.Open(path, bad)) << bad;
        EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter) << bad;
    }
}

TEST(File, SeekTellSizeAndEof) {
    fstest::TempDir dir;
    plat::File f;
    ASSERT_TRUE(f.Open(dir.Game(u"s.bin"), "w+b"));
    // Five 2-byte elements: Write returns the element count 5 while 10 bytes reach the file.
    EXPECT_EQ(f.Write("0123456789", 2, 5), 5u);
    EXPECT_EQ(f.Tell(), 10);
    EXPECT_EQ(f.Size(), 10) << "pending writes count";
    ASSERT_TRUE(f.Seek(-3, plat::kSeekEnd));
    EXPECT_EQ(f.Tell(), 7);
    char buf[8];
    // From position 7 only 3 bytes remain, enough for one whole 2-byte element, so Read returns 1
    // and sets end of file.
    EXPECT_EQ(f.Read(buf, 2, 4), 1u) << "whole elements only";
    EXPECT_TRUE(f.Eof());
    ASSERT_TRUE(f.Seek(0, plat::kSeekSet));
    EXPECT_FALSE(f.Eof()) << "a seek clears end of file";

    plat::SetLastError(0);
    // A negative absolute seek fails with the negative-seek code and leaves the position at 0. An
    // origin of 7 matches none of the seek constants and is refused.
    EXPECT_FALSE(f.Seek(-1, plat::kSeekSet));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorNegativeSeek);
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_FALSE(f.Seek(0, 7));

    const int64_t far = int64_t(5) << 30;  // beyond 32 bits, without writing there
    ASSERT_TRUE(f.Seek(far, plat::kSeekSet));
    EXPECT_EQ(f.Tell(), far);
    // Size stays 10, because a seek alone does not grow the file.
    EXPECT_EQ(f.Size(), 10);

    f.Close();
    // Once closed, Tell and Size return -1, Read returns 0, and a second Close reports false.
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.Size(), -1);
    EXPECT_EQ(f.Read(buf, 1, 1), 0u);
    EXPECT_FALSE(f.Close());
}

TEST(File, ReadLineWorksAsFgets) {
    fstest::TempDir dir;
    dir.MakeFile("keymap.txt", "1, 2, 3, 4\r\n\r\n12345678\nlast");
    plat::File f;
    ASSERT_TRUE(f.Open(dir.Game(u"KeyMap.txt"), "rt"));
    std::string line;
    const struct {
        size_t maxChars;
        const char* expected;
    } lines[] = {{255, "1, 2, 3, 4\n"}, {255, "\n"}, {5, "12345"}, {255, "678\n"}, {255, "last"}};
    // As with fgets, a limit of 5 stops after "12345" with no newline, and the next call returns
    // the rest, "678\n". The final line "last" has no newline and is still returned. Text mode
    // turns each CR/LF into "\n".
    for (const auto& l : lines) {
        ASSERT_TRUE(f.ReadLine(line, l.maxChars)) << l.expected;
        EXPECT_EQ(line, l.expected);
    }
    // At end of input ReadLine returns false and leaves the line empty.
    EXPECT_FALSE(f.ReadLine(line, 255));
    EXPECT_TRUE(line.empty());
}

struct OpenErrorCase {
    std::u16string path;  // below the fixture folder
    const char* mode;
    uint32_t error;
};

TEST(File, FailuresSetTheWindowsCodes) {
    fstest::TempDir dir;
    dir.MakeFile("Logs/old.log");
    dir.MakeDir("Folder");
    // Treating the existing file old.log as a folder gives path-not-found. Naming a folder, with
    // or without a trailing backslash, gives access denied. Nine ".." parts climb above the
    // temporary root and give bad-pathname.
    const OpenErrorCase cases[] = {
        {u"missing.txt", "rb", plat::kErrorFileNotFound},
        {u"missing.txt", "r+b", plat::kErrorFileNotFound},
        {u"nofolder\\new.txt", "wb", plat::kErrorPathNotFound},
        {u"logs\\old.log\\x", "wb", plat::kErrorPathNotFound},
        {u"folder", "rb", plat::kErrorAccessDenied},
        {u"FOLDER\\", "wb", plat::kErrorAccessDenied},
        {u"..\\..\\..\\..\\..\\..\\..\\..\\..\\x", "rb", plat::kErrorBadPathname},
    };
    // Refused paths write a debugger line, which is captured here so it stays out of the test
    // output.
    fstest::QuietDebugOutput quiet;
    for (const auto& c : cases) {
        plat::File f;
        plat::SetLastError(0);
        EXPECT_FALSE(f.Open(dir.Game(c.path), c.mode)) << plat::Utf16ToUtf8Lossy(c.path);
        EXPECT_EQ(plat::GetLastError(), c.error) << plat::Utf16ToUtf8Lossy(c.path);
        EXPECT_FALSE(f.IsOpen());
    }
    plat::File f;
    plat::SetLastError(0);
    // An empty path gives path-not-found. A path with an embedded NUL, built with an explicit
    // length of 3, gives invalid-name.
    EXPECT_FALSE(f.Open(u"", "rb"));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorPathNotFound);
    EXPECT_FALSE(f.Open(std::u16string(u"a\0b", 3), "wb"));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidName);
}

TEST(File, ReadOnlyFilesRefuseWriting) {
    fstest::TempDir dir;
    dir.MakeFile("locked.ini", "x");
    const std::u16string path = dir.Game(u"LOCKED.ini");
    ASSERT_TRUE(plat::SetFileReadOnly(path, true));
    // Every mode that can write, text mode included, fails with access denied, while "rb" still
    // opens.
    for (const char* mode : {"wb", "ab", "r+b", "w+b", "a+b", "wt"}) {
        plat::File f;
        plat::SetLastError(0);
        EXPECT_FALSE(f.Open(path, mode)) << mode;
        EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied) << mode;
    }
    plat::File f;
    EXPECT_TRUE(f.Open(path, "rb"));
    f.Close();
    // Once MakeFileWritable has cleared the flag, opening for append succeeds again.
    ASSERT_TRUE(plat::MakeFileWritable(path));
    EXPECT_TRUE(f.Open(path, "ab"));
}

TEST(File, NewFilesKeepTheCallersCase) {
    fstest::TempDir dir;
    dir.MakeDir("SaveData");
    plat::File f;
    // The folder exists as "SaveData" but is named "SAVEDATA" here. The new file keeps the
    // caller's "Hero.MUD" inside the existing folder, and a lowercase lookup still finds it.
    ASSERT_TRUE(f.Open(dir.Game(u"SAVEDATA\\Hero.MUD"), "wb"));
    f.Close();
    EXPECT_TRUE(dir.Exists("SaveData/Hero.MUD"));
    EXPECT_TRUE(plat::FileExists(dir.Game(u"savedata\\hero.mud")));
}

struct ErrnoCase {
    int err;
    uint32_t code;
};

TEST(LastError, MapsErrnoToWindowsCodes) {
    const ErrnoCase cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5}, {EROFS, 5},
        {EBUSY, 32}, {ETXTBSY, 32}, {EEXIST, 183}, {ENOSPC, 112}, {EMFILE, 4}, {ENAMETOOLONG, 206},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Win32ErrorFromErrno(c.err), c.code) << c.err;
}

TEST(LastError, IsKeptPerThread) {
    plat::SetLastError(plat::kErrorAlreadyExists);
    // The start value 1 differs from success, so the check below passes only if the thread really
    // stored what it read.
    uint32_t seen = 1;
    plat::Thread t;
    ASSERT_TRUE(t.Start([&] {
        seen = plat::GetLastError();
        plat::SetLastError(plat::kErrorSharingViolation);
        return 0u;
    }));
    // Waiting before the checks is needed because the lambda writes seen on the other thread. The
    // thread's own SetLastError must not change this thread's value.
    t.Wait();
    EXPECT_EQ(seen, plat::kErrorSuccess) << "a new thread starts clean";
    EXPECT_EQ(plat::GetLastError(), plat::kErrorAlreadyExists);
}

}  // namespace
