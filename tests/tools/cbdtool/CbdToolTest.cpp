#include <gtest/gtest.h>

#include "cbdtool/CbdWriter.h"
#include "platform/fs/FsTestSupport.h"

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun Tool(std::vector<std::string> args) {
    ToolRun r;
    r.status = cbdw::RunCbdTool(args, r.out, r.err);
    return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CbdTool, TheDemoArchiveLoadsInTheClientsLanguage) {
    fstest::TempDir dir;
    dir.MakeDir("client/Data");
    ASSERT_EQ(Tool({"demo", dir.NativeString("client/Data/cbd.mvd")}).status, 0);

    const ToolRun english = Tool({"show", dir.NativeString("client"), "2"});
    ASSERT_EQ(english.status, 0) << english.err;
    EXPECT_TRUE(Has(english.out, "IDS_GAME_CANCEL_EXIT = Exit cancelled.\n")) << english.out;
    EXPECT_TRUE(Has(english.out, "music zone_001.ogg, map areas Forest|Wolf|Lake|Hill|Gate\n")) << english.out;
    EXPECT_TRUE(Has(english.out, "translate \xEA\xB2\x80\xEC\x9D\x80 -> Black\n")) << english.out;
    EXPECT_TRUE(Has(english.out, "guide tip: Press I to open the inventory.\n")) << english.out;
    EXPECT_TRUE(Has(english.out, " 12 -> Black Wolf 12\n")) << english.out;

    const ToolRun german = Tool({"show", dir.NativeString("client"), "5"});
    ASSERT_EQ(german.status, 0) << german.err;
    EXPECT_TRUE(Has(german.out, "IDS_GAME_CANCEL_EXIT = Beenden abgebrochen.\n")) << german.out;
    EXPECT_TRUE(Has(german.out, "map areas Wald|Wolf|Lake|Hill|Gate\n")) << german.out;
    // German puts the first word last.
    EXPECT_TRUE(Has(german.out, " 12 -> Wolf 12 Schwarzer\n")) << german.out;
    EXPECT_TRUE(Has(german.out, "guide tip: Mit I \xC3\xB6" "ffnest du das Inventar.\n")) << german.out;

    // Korean translates nothing.
    const ToolRun korean = Tool({"show", dir.NativeString("client"), "0"});
    ASSERT_EQ(korean.status, 0) << korean.err;
    EXPECT_TRUE(Has(korean.out, "translate \xEA\xB2\x80\xEC\x9D\x80 -> \xEA\xB2\x80\xEC\x9D\x80\n")) << korean.out;
}

TEST(CbdTool, RawFilesAndErrors) {
    fstest::TempDir dir;
    ASSERT_EQ(Tool({"demo", "--raw", dir.NativeString("cbd.cbd")}).status, 0);
    EXPECT_EQ(dir.ReadFile("cbd.cbd"), [] {
        const std::vector<uint8_t> bytes = cbdw::WriteCbdImage(cbdw::DemoCbdData());
        return std::string(bytes.begin(), bytes.end());
    }());

    EXPECT_EQ(Tool({"show", dir.NativeString("."), "2"}).status, 1);  // no Data\cbd.mvd
    EXPECT_EQ(Tool({"show", dir.NativeString("."), "10"}).status, 2);
    EXPECT_EQ(Tool({"show", dir.NativeString("."), "x"}).status, 2);
    EXPECT_EQ(Tool({"demo"}).status, 2);
    EXPECT_EQ(Tool({}).status, 2);
    EXPECT_EQ(Tool({"demo", dir.NativeString("no/such/folder/cbd.mvd")}).status, 1);
}

}  // namespace
