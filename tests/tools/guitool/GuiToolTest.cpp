// guitool route on a command file against output written by hand from the router's table,
// the escapes, and the exit codes.
#include "guitool/GuiTool.h"

#include <gtest/gtest.h>

#include "platform/fs/FsTestSupport.h"

namespace {

TEST(GuiTool, RoutesACommandFile) {
    const std::string commands =
        "Emoticon@Show\t1@2\n"
        "Emoticon\n"
        "QuickSlot@Use\t3\n"
        "QuestShortcut@QuestAbandon\t7\n"
        "Portrait@QuestAccept\n"
        "MouseRollOver_3dotAddedText\tlong \\xC3\\xA9\n"
        "onMouseIconView\t1\n"
        "onCheckField\n"
        "TextFucusInput@1\tx\n"
        "DisplayMessage@Error@id\tIDS_X@1\n"
        "DisplayMessage@Info\tplain\\ttext\n"
        "SaveWindows\tlayout\n"
        "OnAllMoviesLoadComplete\n"
        "PocketInven@Use\n"
        "Clipboard\tundefined\n"
        "Nobody@Do\n"
        "\n"
        "Channel@List\\x40x\ta\n";
    const std::string expected =
        "> Emoticon@Show\t1@2\nanswer true\nrow 13 Emoticon cmd=Show args=1@2\n"
        "> Emoticon\nanswer true\nrow 13 Emoticon cmd= args=\n"
        "> QuickSlot@Use\t3\nanswer true\nrow hud:quickSlot QuickSlot cmd=Use args=3\n"
        "> QuestShortcut@QuestAbandon\t7\nanswer true\ninvoke SetType %ls QuestList\n"
        "row 61 QuestShortcut cmd=QuestAbandon args=7\n"
        "> Portrait@QuestAccept\nanswer true\nrow 58 Portrait cmd=QuestAccept args=\n"
        "> MouseRollOver_3dotAddedText\tlong \\xC3\\xA9\nanswer true\n"
        "invoke SetTooltip %d,%ls,%d,%b 0,long \xC3\xA9,0,0\n"
        "> onMouseIconView\t1\nanswer true\nmark iconView 1\n"
        "> onCheckField\nanswer true\nmark mouseTaken 1\n"
        "> TextFucusInput@1\tx\nanswer true\ninvoke SetFlashTextFocus %b 1\nfocus 1\nmark textFocus 1\n"
        "> DisplayMessage@Error@id\tIDS_X@1\nanswer true\nchat-id 5 IDS_X\n"
        "> DisplayMessage@Info\tplain\\ttext\nanswer true\nchat 3 plain\\ttext\n"
        "> SaveWindows\tlayout\nanswer true\n"
        "> OnAllMoviesLoadComplete\nanswer true\ninvoke UseSaveWindowPos %b 1\n"
        "invoke LoadWindowPos %ls layout\nmark moviesLoaded 1\n"
        "> PocketInven@Use\nanswer false\n"
        "> Clipboard\tundefined\nanswer false\n"
        "> Nobody@Do\nanswer true\n"
        "> Channel@List\\x40x\ta\nanswer true\nrow 92 Channel cmd=List args=a\n";
    EXPECT_EQ(guitool::RouteCommands(commands), expected);
}

TEST(GuiTool, ExitCodesAndEscapes) {
    std::string out, err;
    EXPECT_EQ(guitool::RunGuiTool({"--help"}, out, err), 0);
    EXPECT_NE(out.find("usage: guitool route FILE"), std::string::npos);
    EXPECT_EQ(guitool::RunGuiTool({}, out, err), 3);
    EXPECT_EQ(guitool::RunGuiTool({"route"}, out, err), 3);
    EXPECT_EQ(guitool::RunGuiTool({"list", "x"}, out, err), 3);
    EXPECT_EQ(guitool::RunGuiTool({"route", "/nonexistent/commands.txt"}, out, err), 2);

    fstest::TempDir dir;
    dir.MakeFile("c.txt", "Emoticon@A\tb\n\\q\n");
    out.clear();
    EXPECT_EQ(guitool::RunGuiTool({"route", (dir.Root() / "c.txt").string()}, out, err), 0);
    EXPECT_EQ(out, "> Emoticon@A\tb\nanswer true\nrow 13 Emoticon cmd=A args=b\n> \\q\nerror bad escape\n");

    std::string bytes;
    EXPECT_TRUE(guitool::Unescape("a\\x00\\xff\\\\\\t", bytes));
    EXPECT_EQ(bytes, std::string("a\0\xFF\\\t", 5));
    EXPECT_FALSE(guitool::Unescape("\\x4", bytes));
    EXPECT_FALSE(guitool::Unescape("end\\", bytes));
    EXPECT_EQ(guitool::Escape(std::string("a\0\n\\", 4)), "a\\x00\\n\\\\");
}

}  // namespace
