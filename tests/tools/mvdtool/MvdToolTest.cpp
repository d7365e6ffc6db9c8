/*
 * Drives the mvdtool command line end to end and checks its exit status, stdout and stderr. Each
 * test starts from a fresh TempDir that SetUp fills with the four kFiles entries under "in/", then
 * packs, lists, extracts or finds through RunMvdTool. Archives the tool writes are reopened
 * through MoVDFile to check each entry's kind, key and digest. Hand-built index images and
 * truncated or altered copies of good archives test the refusals. One test switches the
 * process-wide index cache and puts the old setting back.
 */
#include "mvdtool/MvdTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cctype>
#include <map>
#include <random>
#include <sstream>

#include "common/io/ByteWriter.h"
#include "common/vdisk/MoVDFile.h"
#include "platform/fs/FsTestSupport.h"

namespace {

// Deterministic for a given seed. In text mode each byte comes from the 18-character literal, so
// rng() % 18 covers indices 0..17 and never reaches the literal's terminating NUL. Otherwise each
// draw is cut to a char, giving bytes that do not compress, which the kind-choice test depends on.
std::string Random(size_t n, uint32_t seed, bool text) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = text ? "lorem ipsum dolor\n"[rng() % 18] : char(rng());
    return s;
}

struct ToolRun {
    int status;
    std::string out, err;
};

// Returns the status from RunMvdTool together with everything it wrote to each stream, so tests
// can check exit code and messages separately.
ToolRun Tool(std::vector<std::string> args) {
    ToolRun r;
    r.status = mvd::RunMvdTool(args, r.out, r.err);
    return r;
}

// The files of the test folder: name -> contents.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"Model/Sword.MMF", Random(30000, 1, false)},
    {"Model/Bango/notes.txt", Random(50000, 2, true)},
    {"fx/empty.cfx", ""},
    {"top.txt", Random(100, 3, true)},
};

class MvdToolTest : public ::testing::Test {
protected:
    // Writes every kFiles entry below "in/", so In() names a tree with mixed-case names, nested
    // folders and one empty file.
    void SetUp() override {
        for (const auto& [name, bytes] : kFiles) dir_.MakeFile("in/" + name, bytes);
    }
    std::string In() const { return dir_.NativeString("in"); }
    std::string Path(const std::string& rel) const { return dir_.NativeString(rel); }
    // Extracted files come out under lower-cased paths, so expected names go through this. The
    // cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
    static std::string Lower(std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    fstest::TempDir dir_;
};

TEST_F(MvdToolTest, EveryStorageKindRoundTripsThroughPackAndExtract) {
    // Kinds "0" to "3"; kind[0] - '0' later turns each into the numeric kind that the entry must
    // report.
    for (const char* kind : {"0", "1", "2", "3"}) {
        const std::string archive = Path(std::string("k") + kind + ".mvd");
        const std::string out = Path(std::string("out") + kind);
        // The fixed key 171 forces the same key onto every entry, which GetKey checks below.
        ASSERT_EQ(Tool({"pack", "--kind", kind, "--key", "171", In(), archive}).status, 0) << kind;
        const ToolRun all = Tool({"extract", archive, "--all", out});
        ASSERT_EQ(all.status, 0) << all.err;
        for (const auto& [name, bytes] : kFiles) EXPECT_EQ(dir_.ReadFile(std::string("out") + kind + "/" + Lower(name)), bytes) << kind << " " << name;

        MoVDFile opened;
        // Builds the archive name as UTF-16 ("k0.mvd" to "k3.mvd") from the kind digit, to match
        // the path used when packing.
        ASSERT_TRUE(opened.Open(dir_.Game(std::u16string(u"k") + char16_t(kind[0]) + u".mvd")));
        // Entries are looked up under the "x\\" prefix, with lower-cased names and backslash
        // separators.
        const MoVDEntry* sword = opened.FindEntry(u"x\\model\\sword.mmf");
        ASSERT_NE(sword, nullptr);
        EXPECT_EQ(sword->GetKind(), uint16_t(kind[0] - '0'));
        EXPECT_EQ(sword->GetKey(), 171);
    }
}

// With neither --kind nor --key, pack picks both per file. The list output is then parsed as path
// TAB kind TAB size lines.
TEST_F(MvdToolTest, PackChoosesAKindAndAKeyForEachFile) {
    const std::string archive = Path("auto.mvd");
    ASSERT_EQ(Tool({"pack", In(), archive}).status, 0);
    const ToolRun list = Tool({"list", archive});
    ASSERT_EQ(list.status, 0) << list.err;
    // Random bytes do not compress: scrambled only; text does: compressed and scrambled.
    std::istringstream lines(list.out);
    std::map<std::string, std::pair<int, size_t>> listed;
    // Reads three fields per line: two tab-terminated, the last newline-terminated. The loop ends
    // as soon as any getline fails, so a short trailing line is dropped.
    for (std::string path, kind, size; std::getline(lines, path, '\t') && std::getline(lines, kind, '\t') &&
                                       std::getline(lines, size);)
        listed[path] = {std::stoi(kind), std::stoul(size)};
    ASSERT_EQ(listed.size(), kFiles.size()) << list.out;
    // Random bytes stay at kind 1, and the listed size equals the original 30000. The text file
    // gets kind 3 and a listed size below 50000, so the listed size is the stored size.
    EXPECT_EQ(listed["model\\sword.mmf"], std::make_pair(1, size_t(30000)));
    EXPECT_EQ(listed["model\\bango\\notes.txt"].first, 3);
    EXPECT_LT(listed["model\\bango\\notes.txt"].second, 50000u);
    // top.txt is only checked for presence, since its kind is not pinned.
    EXPECT_EQ(listed.count("top.txt"), 1u);

    MoVDFile opened;
    ASSERT_TRUE(opened.Open(dir_.Game(u"auto.mvd")));
    const MoVDEntry* a = opened.FindEntry(u"x\\model\\sword.mmf");
    const MoVDEntry* b = opened.FindEntry(u"x\\top.txt");
    // A chosen key must be nonzero and must differ between these two entries.
    EXPECT_NE(a->GetKey(), 0);
    EXPECT_NE(a->GetKey(), b->GetKey()) << "keys differ from file to file";
    EXPECT_NE(a->GetDigest(), MoVDEntry::Digest{}) << "every entry carries a digest";

    // The requested name differs in case and mixes both separators, yet the command still matches
    // notes.txt.
    ASSERT_EQ(Tool({"extract", archive, "MODEL/bango\\Notes.TXT", Path("one.txt")}).status, 0);
    EXPECT_EQ(dir_.ReadFile("one.txt"), kFiles[1].second);
}

// Builds damaged inputs from a good archive: a 20-byte prefix, a copy with the lowest bit of byte
// 0 flipped, an empty file, and a folder with an archive's name.
TEST_F(MvdToolTest, FailuresPrintOneLineAndExitNonZero) {
    ASSERT_EQ(Tool({"pack", In(), Path("a.mvd")}).status, 0);
    std::string bytes = dir_.ReadFile("a.mvd");
    dir_.MakeFile("cut.mvd", bytes.substr(0, 20));  // inside the header chunks
    bytes[0] ^= 1;
    dir_.MakeFile("marker.mvd", bytes);
    dir_.MakeFile("empty.mvd", "");
    dir_.MakeDir("folder.mvd");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;  // the message, or the start of it; empty: not checked
    };
    // Status 1 marks a failure while running, with a one-line "mvdtool: " message on stderr.
    // Status 2 marks a usage error: a kind outside 0..3, missing arguments, an unknown command, or
    // no arguments at all.
    const Case cases[] = {
        {{"list", Path("cut.mvd")}, 1, "mvdtool: " + Path("cut.mvd") + ": damaged index: "},
        {{"list", Path("marker.mvd")}, 1, "mvdtool: " + Path("marker.mvd") + ": damaged index: "},
        {{"list", Path("none.mvd")}, 1, "mvdtool: " + Path("none.mvd") + ": no such file\n"},
        {{"list", Path("empty.mvd")}, 1, "mvdtool: " + Path("empty.mvd") + ": damaged index: "},
        {{"list", Path("folder.mvd")}, 1, "mvdtool: " + Path("folder.mvd") + ": a folder, not an archive\n"},
        {{"extract", Path("a.mvd"), "model/missing.mmf", Path("x")}, 1, ""},
        {{"extract", Path("cut.mvd"), "--all", Path("x")}, 1, ""},
        {{"extract", Path("a.mvd"), "model/sword.mmf", Path("no-such-folder/x")}, 1,
         "mvdtool: cannot write " + Path("no-such-folder/x") + ": no such folder "},
        {{"pack", Path("no-such-folder"), Path("b.mvd")}, 1, "mvdtool: " + Path("no-such-folder") + ": no such folder\n"},
        {{"pack", In(), Path("no-such-folder/b.mvd")}, 1, "mvdtool: cannot write " + Path("no-such-folder/b.mvd")},
        {{"pack", "--kind", "4", In(), Path("b.mvd")}, 2, ""},
        {{"list"}, 2, ""},
        {{"unpack", Path("a.mvd")}, 2, ""},
        {{}, 2, ""},
    };
    for (const auto& c : cases) {
        const ToolRun r = Tool(c.args);
        // A label of command and last argument for failure output; empty for the no-argument case.
        const std::string what = c.args.empty() ? "" : c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.status, c.status) << what;
        if (c.status == 1) {
            // Exactly one newline, so the message is a single line ending in '\n'.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind("mvdtool: ", 0), 0u) << r.err;
            // rfind(x, 0) == 0 tests for a prefix, so an empty expected line always passes.
            EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << what << ": " << r.err;
        }
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: mvdtool"), std::string::npos) << what;
        }
    }
    // Help goes to stdout with status 0 and leaves stderr empty.
    const ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("exit codes: 0 done, 1 failed"), std::string::npos) << help.out;
}

// Each name is a single folder component written straight into an index image, bypassing pack, so
// the check lies in extract itself.
TEST_F(MvdToolTest, ExtractRefusesNamesThatWouldLeaveTheFolder) {
    for (const char16_t* bad : {u"..", u"a:b", u"."}) {
        MoVDFile tree;
        MoVDDir* dir = tree.Root().AddDir(bad);
        ASSERT_NE(dir, nullptr);
        dir->AddFile(0, 0, nullptr, u"f.bin")->SetLocation(0, 4);
        ByteWriter image;
        // Only an index is written, framed by the archive begin and end markers. That is enough
        // for extract --all to reach the bad name.
        tree.WriteIndex(image, kVDArchiveBeginMarker, kVDArchiveEndMarker);
        dir_.MakeFile("evil.mvd", std::string(image.Bytes().begin(), image.Bytes().end()));
        const ToolRun r = Tool({"extract", Path("evil.mvd"), "--all", Path("evil-out")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("unsafe"), std::string::npos) << r.err;
    }
    std::vector<uint8_t> image;
    std::string error;
    mvd::PackEntry e;
    e.path = u"a\\..\\b";
    // BuildArchive refuses a ".." component inside a path with an "unsafe" message. Repeating one
    // path makes it fail with "twice".
    EXPECT_FALSE(mvd::BuildArchive({e}, image, error));
    EXPECT_NE(error.find("unsafe"), std::string::npos);
    e.path = u"dup";
    EXPECT_FALSE(mvd::BuildArchive({e, e}, image, error));
    EXPECT_NE(error.find("twice"), std::string::npos);
}

}  // namespace

namespace {

// Reads a whole file in binary by native path, outside the TempDir helpers.
std::string ReadNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both forms of the data chunk list and read alike, read afresh and from their index caches.
TEST_F(MvdToolTest, PackedAndInlineArchivesReadAlikeWithAndWithoutCache) {
    ASSERT_EQ(Tool({"pack", In(), Path("located.mvd")}).status, 0);
    ASSERT_EQ(Tool({"pack", "--inline", In(), Path("inline.mvd")}).status, 0);
    // --inline must yield a different file image, so the two forms really differ on disk.
    EXPECT_NE(ReadNative(Path("located.mvd")), ReadNative(Path("inline.mvd")));
    // The cache switch is process-wide. It is saved here and restored after the loop so later
    // tests see the old setting.
    const bool old = MoVDFile::IsIndexCacheEnabled();
    // A pass without the cache, then two with it. The second cached pass follows one that could
    // already have filled the caches.
    for (bool cache : {false, true, true}) {
        MoVDFile::SetIndexCacheEnabled(cache);
        const ToolRun a = Tool({"list", Path("located.mvd")}), b = Tool({"list", Path("inline.mvd")});
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        // The stored sizes agree; only where the bytes lie differs.
        EXPECT_EQ(a.out, b.out) << "cache " << cache;
        for (const auto& [name, bytes] : kFiles) {
            // Extracts from the inline form by each original mixed-case name and compares the
            // bytes with kFiles.
            ASSERT_EQ(Tool({"extract", Path("inline.mvd"), name, Path("out.bin")}).status, 0) << name;
            EXPECT_EQ(ReadNative(Path("out.bin")), bytes) << name << " cache " << cache;
        }
    }
    MoVDFile::SetIndexCacheEnabled(old);
    // Cached runs leave a "_cachedir" folder in the temporary directory.
    EXPECT_TRUE(std::filesystem::exists(Path("_cachedir")));
}

TEST_F(MvdToolTest, FindNamesTheEntryAManagerReadsForABareName) {
    // A second tree whose Model/sword.mmf holds different bytes, so both archives contain that
    // name.
    dir_.MakeFile("two/Model/sword.mmf", "second");
    ASSERT_EQ(Tool({"pack", "--inline", In(), Path("One.mvd")}).status, 0);
    ASSERT_EQ(Tool({"pack", dir_.NativeString("two"), Path("Two.mvd")}).status, 0);
    // --mount takes the archives, and --folder takes archive:folder pairs in search order. The
    // last argument is the bare name. A hit prints archive, folder and entry path separated by
    // tabs.
    const ToolRun r = Tool({"find", "--mount", Path("One.mvd"), Path("Two.mvd"), "--folder",
                            "Two.mvd:vdisk root\\model\\", "One.mvd:vdisk root\\model\\", "NOTES.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    // NOTES.TXT exists only in One.mvd, so it is found there even though Two.mvd's folder is
    // listed first. The match ignores case.
    EXPECT_EQ(r.out, "One.mvd\tvdisk root\\model\\\tmodel\\bango\\notes.txt\n");
    const ToolRun first = Tool({"find", "--mount", Path("One.mvd"), Path("Two.mvd"), "--folder",
                                "Two.mvd:vdisk root\\model\\", "One.mvd:vdisk root\\model\\", "sword.mmf"});
    EXPECT_EQ(first.out, "Two.mvd\tvdisk root\\model\\\tmodel\\sword.mmf\n") << "the first folder given wins";
    const ToolRun missing = Tool({"find", "--mount", Path("One.mvd"), "--folder", "One.mvd:vdisk root\\fx\\", "top.txt"});
    EXPECT_EQ(missing.status, 1);
    // A miss gives status 1 and a bare "not found" line without the "mvdtool: " prefix.
    EXPECT_EQ(missing.err, "not found\n");
    // find needs both --mount and --folder; lacking either is a usage error.
    EXPECT_EQ(Tool({"find", "--mount", Path("One.mvd"), "top.txt"}).status, 2);
    EXPECT_EQ(Tool({"find", "--folder", "One.mvd:x", "top.txt"}).status, 2);
}

TEST_F(MvdToolTest, MovieWritesWhatTheMovieOpenerHandsOut) {
    ASSERT_EQ(Tool({"pack", "--inline", In(), Path("ui.mvd")}).status, 0);
    // The name has a leading "./", forward slashes and mixed case, yet the movie opener still
    // resolves it to notes.txt.
    const ToolRun r = Tool({"movie", "--mount", Path("ui.mvd"), "./Model/Bango/Notes.TXT", Path("movie.out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadNative(Path("movie.out")), kFiles[1].second);
    EXPECT_EQ(Tool({"movie", "--mount", Path("ui.mvd"), "nothing.swf", Path("movie.out")}).status, 1);
    // Without an output path this is a usage error (2), while an unknown movie name is a run
    // failure (1).
    EXPECT_EQ(Tool({"movie", "--mount", Path("ui.mvd"), "only-one-word"}).status, 2);
}

}  // namespace
