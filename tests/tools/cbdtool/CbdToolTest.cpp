/*
 * Tests of the cbd tool, run in-process through cbdw::RunCbdTool, which fills output and error
 * strings and returns the exit status. The "demo" command writes a demo archive into a temporary
 * client folder, and "show" then reads Data/cbd.mvd below a given folder in one language, chosen
 * by its code or its index. The tests look for whole lines in the output, check the statuses (0
 * done, 1 failed, 2 usage error), and check that each failure message names both the file and the
 * cause.
 */
#include <gtest/gtest.h>

#include "cbdtool/CbdWriter.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"

namespace {

// The exit status and both captured streams of one run, so a failed check on the output can print
// the error text beside it.
struct ToolRun {
    int status;
    std::string out, err;
};

// Each call starts with fresh, empty streams, so the text of one run never carries into the next.
ToolRun Tool(std::vector<std::string> args) {
    ToolRun r;
    r.status = cbdw::RunCbdTool(args, r.out, r.err);
    return r;
}

// A plain substring test. The expected lines end in their newline, so a match cannot stop partway
// through a longer line.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CbdTool, TheDemoArchiveLoadsInTheClientsLanguage) {
    fstest::TempDir dir;
    dir.MakeDir("client/Data");
    // Every later "show" reads client/Data/cbd.mvd, so this demo run must succeed before anything
    // else is checked.
    ASSERT_EQ(Tool({"demo", dir.NativeString("client/Data/cbd.mvd")}).status, 0);

    const ToolRun english = Tool({"show", dir.NativeString("client"), "2"});
    ASSERT_EQ(english.status, 0) << english.err;
    EXPECT_TRUE(Has(english.out, "IDS_GAME_CANCEL_EXIT = Exit cancelled.\n")) << english.out;
    EXPECT_TRUE(Has(english.out, "music zone_001.ogg, map areas Forest|Wolf|Lake|Hill|Gate\n")) << english.out;
    EXPECT_TRUE(Has(english.out, "translate \xEA\xB2\x80\xEC\x9D\x80 -> Black\n")) << english.out;
    EXPECT_TRUE(Has(english.out, "guide tip: Press I to open the inventory.\n")) << english.out;
    EXPECT_TRUE(Has(english.out, " 12 -> Black Wolf 12\n")) << english.out;

    // Index 5 selects German. In the map areas only the first name changes; the others print as
    // they do in English.
    const ToolRun german = Tool({"show", dir.NativeString("client"), "5"});
    ASSERT_EQ(german.status, 0) << german.err;
    EXPECT_TRUE(Has(german.out, "IDS_GAME_CANCEL_EXIT = Beenden abgebrochen.\n")) << german.out;
    EXPECT_TRUE(Has(german.out, "map areas Wald|Wolf|Lake|Hill|Gate\n")) << german.out;
    // German puts the first word last.
    EXPECT_TRUE(Has(german.out, " 12 -> Wolf 12 Schwarzer\n")) << german.out;
    EXPECT_TRUE(Has(german.out, "guide tip: Mit I \xC3\xB6" "ffnest du das Inventar.\n")) << german.out;

    // Korean translates nothing.
    const ToolRun korean = Tool({"show", dir.NativeString("client"), "0"});
    // Index 0 selects Korean, where the translate line maps the word to itself unchanged.
    ASSERT_EQ(korean.status, 0) << korean.err;
    EXPECT_TRUE(Has(korean.out, "translate \xEA\xB2\x80\xEC\x9D\x80 -> \xEA\xB2\x80\xEC\x9D\x80\n")) << korean.out;
}

TEST(CbdTool, RawFilesAndErrors) {
    fstest::TempDir dir;
    // With --raw the demo is written as the bare cbd image, equal byte for byte to what
    // WriteCbdImage makes of DemoCbdData, not wrapped in an archive.
    ASSERT_EQ(Tool({"demo", "--raw", dir.NativeString("cbd.cbd")}).status, 0);
    EXPECT_EQ(dir.ReadFile("cbd.cbd"), [] {
        const std::vector<uint8_t> bytes = cbdw::WriteCbdImage(cbdw::DemoCbdData());
        return std::string(bytes.begin(), bytes.end());
    }());

    EXPECT_EQ(Tool({"show", dir.NativeString("."), "2"}).status, 1);  // no Data\cbd.mvd
    // This is status 2 even though Data\cbd.mvd is also missing. The language is rejected before
    // the archive is opened, so index 10 counts as a usage error, not a failure.
    EXPECT_EQ(Tool({"show", dir.NativeString("."), "10"}).status, 2);
    EXPECT_EQ(Tool({"show", dir.NativeString("."), "x"}).status, 2);
    // A demo with no output path, and an empty argument list, are both usage errors.
    EXPECT_EQ(Tool({"demo"}).status, 2);
    EXPECT_EQ(Tool({}).status, 2);
    // A folder that does not exist makes the write fail, which gives status 1, not a usage error.
    EXPECT_EQ(Tool({"demo", dir.NativeString("no/such/folder/cbd.mvd")}).status, 1);
}

// LANGUAGE is the client's language code (any case) or its index.
TEST(CbdTool, ShowTakesTheLanguageCodeOrItsIndex) {
    fstest::TempDir dir;
    dir.MakeDir("client/Data");
    ASSERT_EQ(Tool({"demo", dir.NativeString("client/Data/cbd.mvd")}).status, 0);
    struct Case {
        const char* language;
        int status;
        const char* line;  // in the output (status 0) or the error (status 2)
    };
    const Case cases[] = {
        {"ENG", 0, "IDS_GAME_CANCEL_EXIT = Exit cancelled.\n"},
        {"eng", 0, "IDS_GAME_CANCEL_EXIT = Exit cancelled.\n"},
        {"2", 0, "IDS_GAME_CANCEL_EXIT = Exit cancelled.\n"},
        {"GER", 0, "IDS_GAME_CANCEL_EXIT = Beenden abgebrochen.\n"},
        {"Ger", 0, "IDS_GAME_CANCEL_EXIT = Beenden abgebrochen.\n"},
        {"5", 0, "IDS_GAME_CANCEL_EXIT = Beenden abgebrochen.\n"},
        {"KOR", 0, "translate \xEA\xB2\x80\xEC\x9D\x80 -> \xEA\xB2\x80\xEC\x9D\x80\n"},
        {"ENGLISH", 2, "cbdtool: unknown language \"ENGLISH\"\n"},
        {"EN", 2, "cbdtool: unknown language \"EN\"\n"},
        {"10", 2, "cbdtool: unknown language \"10\"\n"},
        {"", 2, "cbdtool: unknown language \"\"\n"},
    };
    // Each usage error (status 2) must also print the usage text on standard error, which is
    // checked below.
    for (const Case& c : cases) {
        const ToolRun r = Tool({"show", dir.NativeString("client"), c.language});
        EXPECT_EQ(r.status, c.status) << c.language << ": " << r.err;
        EXPECT_TRUE(Has(c.status == 0 ? r.out : r.err, c.line)) << c.language << ": " << r.out << r.err;
        if (c.status == 2) {
            EXPECT_TRUE(Has(r.err, "usage: cbdtool")) << c.language;
        }
    }
}

// Every failure names the file and the cause; --help goes to standard output.
TEST(CbdTool, FailuresNameTheFileAndTheCause) {
    fstest::TempDir dir;
    dir.MakeDir("missing/Data");
    dir.MakeDir("damaged/Data");
    dir.MakeFile("damaged/Data/cbd.mvd", "not an archive at all");
    dir.MakeDir("other/Data");
    // Three client folders are set up. One has no archive, one has an archive of plain text, and
    // one has a valid archive whose only entry is cltexcel\other.cbd, so the cbd entry itself is
    // absent.
    std::vector<uint8_t> archive;
    std::string error;
    mvd::PackEntry entry;
    entry.path = u"cltexcel\\other.cbd";
    entry.bytes = {1, 2, 3};
    ASSERT_TRUE(mvd::BuildArchive({entry}, archive, error)) << error;
    dir.MakeFile("other/Data/cbd.mvd", std::string(archive.begin(), archive.end()));
    struct Case {
        const char* folder;
        const char* cause;
    };
    // The causes spell the path inside the client folder with backslashes, whatever the platform's
    // separator.
    const Case cases[] = {
        {"missing", "Data\\cbd.mvd: no such file\n"},
        {"damaged", "Data\\cbd.mvd: damaged index: "},
        {"other", "Data\\cbd.mvd: no entry cltexcel\\cbd.cbd\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Tool({"show", dir.NativeString(c.folder), "ENG"});
        EXPECT_EQ(r.status, 1) << c.folder;
        EXPECT_TRUE(Has(r.err, c.cause)) << c.folder << ": " << r.err;
        // The folder name must appear in the error, which shows that the archive's full path is
        // reported and not only Data\cbd.mvd.
        EXPECT_TRUE(Has(r.err, c.folder)) << "names the file: " << r.err;
    }
    const ToolRun cannot = Tool({"demo", dir.NativeString("no/such/folder/cbd.mvd")});
    EXPECT_TRUE(Has(cannot.err, "cbdtool: cannot write " + dir.NativeString("no/such/folder/cbd.mvd") + ": no such folder"))
        << cannot.err;
    // --help returns status 0 and writes only to standard output; standard error stays empty.
    const ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help.out, "usage: cbdtool")) << help.out;
    EXPECT_TRUE(Has(help.out, "exit codes: 0 done, 1 failed")) << help.out;
    EXPECT_EQ(help.err, "");
}

}  // namespace
