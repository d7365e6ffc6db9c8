// The program's text markup as movie HTML (labels and tooltips), the tooltip builder's hint
// lines, title and sizes, its show and hide calls, the icon URLs and the notice window.
#include <gtest/gtest.h>

#include <random>

#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiToolTip.h"
#include "game/item/QelItem.h"

using namespace guitest;

namespace {

// The opening tag that BuildFontHtml emits for white at size 14, including the space before the =
// of size.
const MoString kWhite = u"<font face='$NormalFont' color='#FFFFFF' size ='14'>";

// Converts with the full kMaxHtml limit; colour is what unknown colour codes fall back to.
MoString Convert(const MoString& text, uint32_t colour = 0xFFFFFF) {
    MoString out;
    ConvertMarkup(text, out, guimarkup::kMaxHtml, colour);
    return out;
}

TEST(Markup, TheCodesOfTheTable) {
    struct Case {
        const char16_t* text;
        const char16_t* html;
    };
    // From the cases: @ plus a code closes the open font and opens one in that code's colour. A ;
    // is moved after the closing tag. `C is dropped at the very start but opens a centred
    // paragraph later on. After `R, a newline closes the paragraph and the spaces after it are
    // dropped. With `L, a newline becomes <br> and the whitespace after it is dropped. The codes D
    // and Z and a lone trailing @ use the fallback colour, and a trailing backtick is dropped.
    // Empty text gives only the closing tag.
    const Case cases[] = {
        {u"A@RB", u"A</font><font face='$NormalFont' color='#FF1919'>B</font>"},
        {u"x;y", u"xy</font>;"},
        {u"a;@Gb", u"a</font>;<font face='$NormalFont' color='#00FF00'>b</font>"},
        {u"`Cabc", u"abc</font>"},
        {u"ab`Ccd", u"ab<p align='center'>cd</font>"},
        {u"ab`Rcd\n  ef", u"ab<p align='right'>cd</p>ef</font>"},
        {u"ab`Lcd\n\t ef", u"abcd<br>ef</font>"},
        {u"ab\r\ncd", u"ab<br>cd</font>"},
        {u"a@Db", u"a</font><font face='$NormalFont' color='#123456'>b</font>"},
        {u"a@Zb", u"a</font><font face='$NormalFont' color='#123456'>b</font>"},
        {u"a@", u"a</font><font face='$NormalFont' color='#123456'></font>"},
        {u"a`", u"a</font>"},
        {u"", u"</font>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(Convert(c.text, 0x123456), c.html);
    }
    // Codes missing from the colour table, such as x, return the fallback colour passed in.
    const std::pair<char16_t, uint32_t> colours[] = {
        {u'0', 0xFFFFFF}, {u'W', 0xFFFFFF}, {u'1', 0x4DF99A}, {u'2', 0x28A1FF}, {u'3', 0xA53CFF}, {u'4', 0xFF8000},
        {u'O', 0xFF8000}, {u'A', 0x6DCFF6}, {u'B', 0x004DBE}, {u'C', 0x00FFFF}, {u'E', 0xB4B4B4}, {u'G', 0x00FF00},
        {u'K', 0xFF00FF}, {u'M', 0xFF00FF}, {u'N', 0xEDECB3}, {u'P', 0x6400C8}, {u'R', 0xFF1919}, {u'T', 0x5AF565},
        {u'Y', 0xFFC000}, {u'x', 0x010203},
    };
    for (const auto& [code, colour] : colours) EXPECT_EQ(guimarkup::CodeColour(code, 0x010203, false), colour) << char(code);
    // With the third argument true, D has its own grey instead of the fallback.
    EXPECT_EQ(guimarkup::CodeColour(u'D', 0x010203, true), 0x484848u);
}

TEST(Markup, BuildFontHtmlWrapsTheText) {
    EXPECT_EQ(BuildFontHtml(u"5", 0xFFFFFF, 14), kWhite + u"5</font>");
    // Empty text gives an empty string, not a bare pair of tags.
    EXPECT_EQ(BuildFontHtml(MoString(), 0xFFFFFF, 14), u"");
    EXPECT_EQ(BuildFontHtml(u"a@Rb", 0x777777, 12),
              u"<font face='$NormalFont' color='#777777' size ='12'>a</font><font face='$NormalFont' "
              u"color='#FF1919'>b</font>");
}

TEST(Markup, TheCutKeepsWholeTagsAndCharacters) {
    // Cut across a tag: the tag is left out whole.
    MoString out;
    // With a limit of 6, the next piece after abc (the closing tag and the @R font tag) does not
    // fit, so nothing of it is written, not even </font>.
    ConvertMarkup(u"abc@Rdef", out, 6, 0xFFFFFF);
    EXPECT_EQ(out, u"abc");
    // Across a surrogate pair.
    out.clear();
    // The emoji takes two UTF-16 units: a limit of 3 leaves it out, and a limit of 4 fits it but
    // not the c.
    ConvertMarkup(u"ab\U0001F600cd", out, 3, 0xFFFFFF);
    EXPECT_EQ(out, u"ab");
    out.clear();
    ConvertMarkup(u"ab\U0001F600cd", out, 4, 0xFFFFFF);
    EXPECT_EQ(out, u"ab\U0001F600");
    // A long text stays within 8192 characters.
    const MoString html = BuildFontHtml(MoString(10000, u'x'), 0xFFFFFF, 14);
    // The cut fills the limit exactly.
    EXPECT_EQ(html.size(), guimarkup::kMaxHtml);
}

// A standalone manager that is also the movie's command handler, so main.Send reaches the tooltip.
class Tooltips : public ::testing::Test {
protected:
    void SetUp() override {
        windows.m_pMainMovie = &main;
        main.SetCommandHandler(&windows);
        tip = windows.GetToolTip();
        tip->Reset();
    }
    Calls calls;
    ReplyingMovie main{&calls};
    QelGuiWindowMgr windows;
    QelGuiToolTip* tip = nullptr;
};

TEST_F(Tooltips, TheHintLinesTitleAndSizes) {
    const MoString head = u"<font face='$NormalFont' color='#FFFFFF' size ='12'>";
    EXPECT_EQ(tip->BuildHtml(MoString()), u"");
    // Tooltip fonts default to size 12, except that text after @G is set at size 14.
    EXPECT_EQ(tip->BuildHtml(u"a@Rb@Gc@Yd"),
              head + u"a</font><font face='$NormalFont' color='#FF1919' size ='12'>b</font>"
                     u"<font face='$NormalFont' color='#00FF00' size ='14'>c</font>"
                     u"<font face='$NormalFont' color='#FFC000' size ='12'>d</font>");
    // In a tooltip, D uses the grey that CodeColour gives with its third argument true.
    EXPECT_EQ(tip->BuildHtml(u"a@Db"), head + u"a</font><font face='$NormalFont' color='#484848' size ='12'>b</font>");
    tip->m_pTitle = "Sword";
    // With a title, the first ;-separated part is closed with </Font>. The title then opens a
    // yellow size-13 font that takes the remaining parts with their separators removed, followed
    // by one trailing ;.
    EXPECT_EQ(tip->BuildHtml(u"name;x;y"),
              head + u"name</Font>;<font face='$NormalFont' color='#FFFF00' size ='13'>Swordxy</font>;");
    tip->m_pTitle = nullptr;

    // The hint: no game, so every label shows its fallback.
    tip->m_pHint = "skip";
    tip->m_bPeepWallLine = 0;
    EXPECT_EQ(tip->BuildHtml(u"x"),
              head + u"x</font><font face='$NormalFont' color='#B4B4B4' size ='12'>[$rclick] $rclick_none</font>");
    // With the peep-wall line on, kind 1 and a real hint, a ; comes before the grey block, and a
    // second line follows after <br>.
    tip->m_bPeepWallLine = 1;
    tip->m_pHint = "$rclick_use";
    tip->m_nKind = 1;
    EXPECT_EQ(tip->BuildHtml(u"x"),
              head + u"x</font>;<font face='$NormalFont' color='#B4B4B4' size ='12'>[$rclick] $rclick_use<br>"
                     u"[$peepwallviewclick_1] $viewpeepwall</font>");
    // Text that already ends in ; gets no second one before the hint block.
    EXPECT_EQ(tip->BuildHtml(u"x;").find(u"x</font>;<font"), head.size()) << "no second ;";
    tip->m_nMaxLength = 60;
    // A limit of 60 leaves room for the opening tag and xyz, but not for the closing tag or the @R
    // font.
    EXPECT_EQ(tip->BuildHtml(u"xyz@R"), head + u"xyz");
}

TEST_F(Tooltips, ShowHideAndTheOwnerWindow) {
    // Slot 0 sends SetTooltip and counts as shown; the last argument follows the final bool.
    tip->ShowText(0, u"plain", 0, true);
    EXPECT_TRUE(tip->IsShown());
    EXPECT_EQ(calls.back(), "SetTooltip(0,<font face='$NormalFont' color='#FFFFFF' size ='12'>plain</font>,0,0,1)");
    calls.clear();
    // Slot 2 sends SetToolTip2 instead, so after SetShown(false) the tooltip stays not shown.
    tip->ShowText(2, u"side", 0, false);
    tip->SetShown(false);
    tip->ShowText(2, u"side", 0, false);
    EXPECT_FALSE(tip->IsShown()) << "a sub-tooltip does not count as shown";
    EXPECT_EQ(calls.back(), "SetToolTip2(0,<font face='$NormalFont' color='#FFFFFF' size ='12'>side</font>,2,0,0)");
    tip->Reset();
    calls.clear();
    // Without an item the text is set at size 14, and the separator moves after the closing tag as
    // in ConvertMarkup, while m_nFontSize stays at 12.
    tip->ShowItem(nullptr, u"a;b", true, false);
    EXPECT_EQ(calls.back(), "SetTooltip(1,<font face='$NormalFont' color='#FFFFFF' size ='14'>ab</font>;,0,0,0)");
    EXPECT_EQ(tip->m_nFontSize, 12);
    calls.clear();
    QelItemGeneral item;
    tip->ShowItem(&item, u"text", true, false);
    tip->ReshowItem(nullptr);
    EXPECT_TRUE(calls.empty()) << "the item tooltip texts are not built here";
    EXPECT_FALSE(tip->IsShownFor(5));

    // The movie's commands.
    tip->m_bSkillPresent = 1;
    // OnTooltipHide both hides the tooltip and clears the skill flag.
    EXPECT_TRUE(main.Send("OnTooltipHide", ""));
    EXPECT_FALSE(tip->IsShown());
    EXPECT_EQ(tip->m_bSkillPresent, 0u);
    EXPECT_TRUE(main.Send("MouseRollOut_3dotAddedText", ""));
    EXPECT_EQ(calls.back(), "HideToolTip()");

    // A window that owns the tooltip hides it when it closes; another does not.
    TestWindow mine(&windows, &calls, "mine"), other(&windows, &calls, "other");
    mine.SetPlaceId(48);
    other.SetPlaceId(49);
    // Owner place 48 matches mine only, so only mine's Close is followed by HideToolTip.
    tip->m_nOwnerPlace = 48;
    mine.Open(false, 0);
    other.Open(false, 0);
    calls.clear();
    other.Close();
    mine.Close();
    EXPECT_EQ(calls, (Calls{"other Close", "mine Close", "HideToolTip()"}));
}

TEST(IconUrls, FileTitleAndFolder) {
    EXPECT_EQ(MakeIconUrl(u"Data\\Icons\\sword_01.dds"), u"img://icon\\sword_01.png");
    EXPECT_EQ(MakeIconUrl(u"a.b.tga"), u"img://icon\\a.b.png");
    // With true, the folder passed in is used; with false, the icon folder is used and the
    // argument is ignored.
    EXPECT_EQ(MakeIconUrlFromInfo(u"x\\map.jpg", u"img://lodingimage\\ger\\", true), u"img://lodingimage\\ger\\map.png");
    EXPECT_EQ(MakeIconUrlFromInfo(u"map.jpg", u"ignored", false), u"img://icon\\map.png");
    // An empty folder falls back to the icon folder.
    EXPECT_EQ(MakeIconUrl(u"map", u""), u"img://icon\\map.png");
    EXPECT_EQ(MakeIconUrl(u"map", u"img://f\\"), u"img://f\\map.png");
}

// The fixed seed makes every run repeatable. The alphabet mixes markup codes, lone surrogate
// halves, 0xFFFF and NUL with random units, and every fiftieth round is 9000 units long, longer
// than kMaxHtml. Only the size limits are checked.
TEST(MarkupFuzz, HostileTextsOnlyGiveHtml) {
    std::mt19937 random(7);
    const char16_t alphabet[] = {u'@', u'`', u';', u'\n', u'\r', u' ', u'C', u'R', u'D', u'a', 0xD800, 0xDC00, 0xFFFF, 0};
    QelGuiWindowMgr windows;
    QelGuiToolTip* tip = windows.GetToolTip();
    for (int round = 0; round < 3000; ++round) {
        MoString text;
        const size_t length = round % 50 == 0 ? 9000 : random() % 64;
        for (size_t i = 0; i < length; ++i)
            text.push_back(random() % 3 == 0 ? char16_t(random()) : alphabet[random() % std::size(alphabet)]);
        MoString out;
        ConvertMarkup(text, out, guimarkup::kMaxHtml, random());
        EXPECT_LE(out.size(), guimarkup::kMaxHtml);
        tip->Reset();
        tip->m_pTitle = round % 2 ? "T" : nullptr;
        tip->m_pHint = round % 3 ? "skip" : nullptr;
        tip->m_nKind = round % 4;
        const MoString html = tip->BuildHtml(text);
        // The tooltip's own limit bounds its output whatever the title, hint and kind.
        EXPECT_LE(html.size(), size_t(QelGuiToolTip::kDefaultMaximum));
    }
}

class Notices : public ::testing::Test {
protected:
    void SetUp() override { windows.m_pMainMovie = &main; }
    Calls calls;
    ReplyingMovie main{&calls};
    QelGuiWindowMgr windows;
};

TEST_F(Notices, TheNoticeLinesReachTheMainMovie) {
    QelGuiNotice notice(&windows);
    EXPECT_EQ(notice.GetWindowName(), u"GameNotice");
    // The top byte of the colour is dropped, so both calls give #102030.
    notice.ShowGameNotice(u"Hi", 0xFF102030, 18);
    notice.ShowGameNotice(u"Hi", 0x00102030, 18);
    // Flickering text has a fixed colour and size, and empty text sends an empty call.
    notice.SetFlickeringNoticeText(u"Run");
    notice.SetFlickeringNoticeText(MoString());
    // The announcement passes its colour as a signed int: 0xFF00FF00 becomes -16711936.
    notice.ShowAnnouncement(u"World", 0xFF00FF00);
    notice.ClearGameNoticeText();
    EXPECT_EQ(calls, (Calls{"SetGameNoticeText(<font color='#102030' size = '18'>Hi</font>)",
                            "SetGameNoticeText(<font color='#102030' size = '18'>Hi</font>)",
                            "SetFlickeringNoticeText(<font color='#ff3232' size = '25'>Run</font>)",
                            "SetFlickeringNoticeText()", "mc_noticemessge2.AnnouncementMessageShow(World,-16711936)",
                            "ClearGameNoticeText()"}));
    calls.clear();
    notice.SetVisible(false);
    notice.OnActionScriptCallback(u"x", "y");
    windows.m_pMainMovie = nullptr;
    // Once the notice is hidden and the main movie unset, none of these calls reach a movie.
    notice.ShowGameNotice(u"Hi", 0, 18);
    notice.ShowAnnouncement(u"World", 0);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
