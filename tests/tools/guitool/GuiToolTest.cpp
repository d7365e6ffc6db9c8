// guitool route on a command file against output written by hand from the router's table,
// the escapes, and the exit codes.
#include "guitool/GuiTool.h"

#include <gtest/gtest.h>

#include "platform/fs/FsTestSupport.h"

namespace {

// RouteCommands takes the whole command file as one string and returns one transcript, compared
// here in full. Each non-empty line is echoed after "> ", then comes "answer true" or "answer
// false", then any row, invoke, mark, focus or chat lines that command produced. A change to the
// order or wording of any of them fails this check.
TEST(GuiTool, RoutesACommandFile) {
    // Each line is a window name with optional "@" parts, then a tab and the arguments. The
    // doubled backslashes leave the escapes as text for the tool to read, and the blank line near
    // the end yields no output at all.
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
        "Channel@List\\x40x\ta\n"
        "CountBoxDlg\tClose\n"
        "GameNotice@Show\tx\n"
        "MsgDlg\tfirst\n"
        "InputDlg@ok\tNobody@x\n"
        "OnTooltipHide\n"
        "MouseRollOut_3dotAddedText\n";
    // A row line carries the table entry (a number, or a named slot such as hud:quickSlot), the
    // window, cmd and args, and a bare "Emoticon" gives empty cmd and args. The echo re-escapes
    // its input, while the SetTooltip argument holds the unescaped bytes. An invoke line shows a
    // method, its format and comma-joined arguments, with "-" for none. "Nobody@Do" answers true
    // with nothing else.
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
        "> Channel@List\\x40x\ta\nanswer true\nrow 92 Channel cmd=List args=a\n"
        // The count-box dialog and the notice window are the program's own.
        // Its close hides the tooltip, which no window owns (both places are none).
        "> CountBoxDlg\tClose\nanswer true\ninvoke ClearCountBox -\ninvoke HideToolTip -\n"
        "> GameNotice@Show\tx\nanswer true\n"
        "> MsgDlg\tfirst\nanswer false\n"
        "> InputDlg@ok\tNobody@x\nanswer false\n"
        "> OnTooltipHide\nanswer true\n"
        "> MouseRollOut_3dotAddedText\nanswer true\ninvoke HideToolTip -\n";
    EXPECT_EQ(guitool::RouteCommands(commands), expected);
}

// RunGuiTool returns 0 for help and 3 for a bad command line: nothing at all, route without its
// file, or an unknown command such as list. It returns 2 when the named file cannot be read.
TEST(GuiTool, ExitCodesAndEscapes) {
    std::string out, err;
    EXPECT_EQ(guitool::RunGuiTool({"--help"}, out, err), 0);
    EXPECT_NE(out.find("usage: guitool route FILE"), std::string::npos);
    EXPECT_EQ(guitool::RunGuiTool({}, out, err), 3);
    EXPECT_EQ(guitool::RunGuiTool({"route"}, out, err), 3);
    EXPECT_EQ(guitool::RunGuiTool({"list", "x"}, out, err), 3);
    EXPECT_EQ(guitool::RunGuiTool({"route", "/nonexistent/commands.txt"}, out, err), 2);

    fstest::TempDir dir;
    // A bad escape on one line does not stop the run: the exit stays 0 and that line's answer
    // becomes "error bad escape".
    dir.MakeFile("c.txt", "Emoticon@A\tb\n\\q\n");
    out.clear();
    EXPECT_EQ(guitool::RunGuiTool({"route", (dir.Root() / "c.txt").string()}, out, err), 0);
    EXPECT_EQ(out, "> Emoticon@A\tb\nanswer true\nrow 13 Emoticon cmd=A args=b\n> \\q\nerror bad escape\n");

    std::string bytes;
    // Unescape fills bytes and returns whether the text was well formed. The explicit length 5 is
    // needed because the expected string holds a zero byte that would end a plain literal.
    EXPECT_TRUE(guitool::Unescape("a\\x00\\xff\\\\\\t", bytes));
    EXPECT_EQ(bytes, std::string("a\0\xFF\\\t", 5));
    // A hex escape with a single digit and a trailing lone backslash are both refused.
    EXPECT_FALSE(guitool::Unescape("\\x4", bytes));
    EXPECT_FALSE(guitool::Unescape("end\\", bytes));
    // Escape writes a zero byte as a two-digit hex escape, and newline and backslash in their
    // short forms, the reverse of Unescape.
    EXPECT_EQ(guitool::Escape(std::string("a\0\n\\", 4)), "a\\x00\\n\\\\");
}

TEST(GuiTool, MarkupTooltipDefineInfoAndParticles) {
    fstest::TempDir dir;
    dir.MakeFile("label.txt", "A@RB");
    dir.MakeFile("tip.txt", "Sword;x");
    dir.MakeFile("bad.txt", "\xff\xfe");
    const std::string label = (dir.Root() / "label.txt").string();
    const std::string tip = (dir.Root() / "tip.txt").string();
    std::string out, err;
    // In this expected text the "@R" closes the first span, which has the default colour and size
    // 14, and opens a second span that sets only a colour.
    EXPECT_EQ(guitool::RunGuiTool({"markup", label}, out, err), 0);
    EXPECT_EQ(out, "<font face='$NormalFont' color='#FFFFFF' size ='14'>A</font><font face='$NormalFont' "
                   "color='#FF1919'>B</font>\n");
    out.clear();
    EXPECT_EQ(guitool::RunGuiTool({"markup", "--colour", "777777", "--size", "12", label}, out, err), 0);
    EXPECT_EQ(out.rfind("<font face='$NormalFont' color='#777777' size ='12'>A", 0), 0u) << out;
    out.clear();
    EXPECT_EQ(guitool::RunGuiTool({"tooltip", "--kind", "1", "--title", "T", "--hint", "skip", "--no-peepwall", tip},
                                  out, err),
              0);
    // Each ";"-separated field of the file becomes its own span, and the title is placed before
    // the second field's text.
    EXPECT_EQ(out, "<font face='$NormalFont' color='#FFFFFF' size ='12'>Sword</Font>;<font face='$NormalFont' "
                   "color='#FFFF00' size ='13'>Tx</font>;<font face='$NormalFont' color='#B4B4B4' size ='12'>"
                   "[$rclick] $rclick_none</font>\n");

    const std::string folder = (dir.Root() / "client").string();
    out.clear();
    // The client folder does not exist beforehand. defineinfo writes Data/defineinfofile.diff
    // under it and prints the same text, except that the file ends in a zero byte where the output
    // ends in a newline.
    EXPECT_EQ(guitool::RunGuiTool({"defineinfo", folder}, out, err), 0);
    EXPECT_EQ(out.rfind("&strDefine=LORVANE_V21_BUILD@", 0), 0u);
    EXPECT_EQ(dir.ReadFile("client/Data/defineinfofile.diff"), out.substr(0, out.size() - 1) + std::string(1, '\0'));

    out.clear();
    EXPECT_EQ(guitool::RunGuiTool({"particle", "3", "\xEA\xB2\x80"}, out, err), 0);
    EXPECT_EQ(out, "\xEA\xB2\x80\xEC\x9D\xB4\n");  // 검이
    out.clear();
    EXPECT_EQ(guitool::RunGuiTool({"particle", "0", "x7"}, out, err), 0);
    EXPECT_EQ(out, "x7\xEC\x9D\x84\n");  // x7을

    // Each of these must exit 3: a missing file, a three-digit colour, a non-numeric size, an
    // option markup does not take, an option without its value, particle kind 5, particle without
    // a word, defineinfo without a folder, or two files.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"markup"}, {"markup", "--colour", "FFF", label}, {"markup", "--size", "x", label},
             {"markup", "--kind", "1", label}, {"tooltip", "--size"}, {"particle", "5", "x"}, {"particle", "0"},
             {"defineinfo"}, {"markup", label, label}}) {
        err.clear();
        EXPECT_EQ(guitool::RunGuiTool(bad, out, err), 3) << bad[0] << " " << bad.size();
    }
    EXPECT_EQ(guitool::RunGuiTool({"markup", "/nonexistent/label.txt"}, out, err), 2);
    EXPECT_EQ(guitool::RunGuiTool({"tooltip", (dir.Root() / "bad.txt").string()}, out, err), 2);
}

}  // namespace
