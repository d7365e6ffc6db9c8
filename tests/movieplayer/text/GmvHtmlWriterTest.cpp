/*
 * Checks what GmvStyledText is written as in HTML, read through texttest::Html. Each WriterCases
 * entry builds a document on the field defaults and compares the exact markup; Block and kTnr
 * build the expected paragraph wrapper and the default FONT tag. The round-trip tests read HTML,
 * write it and read it again, and expect the same document and the same markup. FormatHelpers
 * checks the brace-pattern formatters on GGrowString and GString.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TextTestSupport.h"
#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/text/GmvFormatHelpers.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextImageDesc.h"

namespace {

using texttest::Html;
using texttest::ReadHtml;
using texttest::TextTest;

// This is the FONT tag written for a run left at the field defaults that UseFieldDefaults sets up.
const std::string kTnr = "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\">";

// attrs is placed right after "TEXTFORMAT", so it must start with a space. tag is "LI" for a
// bullet paragraph. For example, Block("x") gives <TEXTFORMAT><P ALIGN="LEFT">x</P></TEXTFORMAT>.
std::string Block(const std::string& inner, const std::string& tag = "P", const std::string& align = "LEFT",
                  const std::string& attrs = "") {
    return "<TEXTFORMAT" + attrs + "><" + tag + " ALIGN=\"" + align + "\">" + inner + "</" + tag + "></TEXTFORMAT>";
}

// The cases show the following. For "a\n\n", the empty last paragraph is written as a bare Block.
// A format with no presence bits writes only KERNING. 250 twips is written as SIZE 12. Image sizes
// are divided by 20 and truncated: 200→10, 110→5, -45→-2.
TEST_F(TextTest, WriterCases) {
    struct Case {
        const char* what;
        std::function<void(GmvStyledText&)> build;
        std::string html;
    };
    const Case cases[] = {
        {"plain text in the field defaults",
         [](GmvStyledText& d) { d.AppendStringW(u"ab"); }, Block(kTnr + "ab</FONT>")},
        {"escaped characters",
         [](GmvStyledText& d) { d.AppendStringW(u"<a&b>\"c'\xA0"); },
         Block(kTnr + "&lt;a&amp;b&gt;&quot;c&apos;&nbsp;</FONT>")},
        {"an empty paragraph before an empty last one",
         [](GmvStyledText& d) { d.AppendStringW(u"a\n\n"); }, Block(kTnr + "a</FONT>") + Block("")},
        {"250 twips",
         [](GmvStyledText& d) {
             // Only the size is set here, so FACE and COLOR are not written.
             GmvTextCharFormat f;
             f.SetFontSizeInTwips(250);
             d.AppendStringW(u"x", -1, false, &f);
         },
         Block("<FONT SIZE=\"12\" KERNING=\"0\">x</FONT>")},
        {"no presence bits",
         [](GmvStyledText& d) {
             GmvTextCharFormat f;
             d.AppendStringW(u"x", -1, false, &f);
         },
         Block("<FONT KERNING=\"0\">x</FONT>")},
        {"bullet, margins and stops",
         [](GmvStyledText& d) {
             // The bullet turns P into LI. Tab stops are written comma-separated with no brackets,
             // and the attributes follow the order shown in the expected text.
             GmvTextParaFormat p;
             p.SetBullet(true);
             p.SetIndent(-5);
             p.SetBlockIndent(3);
             p.SetLeftMargin(1);
             p.SetRightMargin(2);
             p.SetLeading(-1);
             const uint32_t stops[] = {10, 20, 30};
             p.SetTabStops(stops, 3);
             p.SetAlignment(GmvTextParaFormat::Align_Justify);
             GmvTextCharFormat f;
             d.AppendStringW(u"x", -1, false, &f, &p);
         },
         Block("<FONT KERNING=\"0\">x</FONT>", "LI", "JUSTIFY",
               " INDENT=\"-5\" BLOCKINDENT=\"3\" LEFTMARGIN=\"1\" RIGHTMARGIN=\"2\" LEADING=\"-1\" "
               "TABSTOPS=\"10,20,30\"")},
        {"colour, alpha, spacing, kerning and styles in a link",
         [](GmvStyledText& d) {
             // Inside FONT the tags nest A, B, I, U. Letter spacing is written with six decimals,
             // and alpha as "#80".
             GmvTextCharFormat f;
             f.SetColor(0xFF0000);
             f.SetAlpha(0x80);
             f.SetLetterSpacing(1.5f);
             f.SetKerning(true);
             f.SetBold(true);
             f.SetItalic(true);
             f.SetUnderline(true);
             f.SetUrl("asfunction:go,1");
             d.AppendStringW(u"x", -1, false, &f);
         },
         Block("<FONT COLOR=\"#FF0000\" LETTERSPACING=\"1.500000\" ALPHA=\"#80\" KERNING=\"1\"><A "
               "HREF=\"asfunction:go,1\"><B><I><U>x</U></I></B></A></FONT>")},
        {"attribute values that need escaping",
         [](GmvStyledText& d) {
             // In attribute values, '"', '&' and '<' are escaped, but '>' is left as it is.
             GmvTextCharFormat f;
             f.SetFontName("a\"b&c<d>");
             f.SetUrl("say \"hi\"");
             d.AppendStringW(u"x", -1, false, &f);
         },
         Block("<FONT FACE=\"a&quot;b&amp;c&lt;d>\" KERNING=\"0\"><A HREF=\"say &quot;hi&quot;\">x</A></FONT>")},
        {"an image in a link",
         [](GmvStyledText& d) {
             // The image run writes no FONT tag and no character. Only the IMG inside the link is
             // written.
             GmvTextImageDesc* image = new GmvTextImageDesc();
             image->Source = "img://p.png";
             image->Id = "i1";
             image->ScreenWidth = 200;
             image->ScreenHeight = 110;
             image->VSpace = -45;
             image->Alignment = GmvTextImageDesc::Align_Left;
             GmvTextCharFormat f;
             f.SetImageDesc(image);
             f.SetUrl("u");
             image->Release();
             d.AppendStringW(u" ", -1, false, &f);
         },
         Block("<A HREF=\"u\"><IMG SRC=\"img://p.png\" WIDTH=\"10\" HEIGHT=\"5\" VSPACE=\"-2\" ID=\"i1\" "
               "ALIGN=\"left\"></A>")},
    };
    for (const Case& c : cases) {
        GmvStyledText doc;
        // The defaults are set before build, so a run without its own formats falls back to them.
        texttest::UseFieldDefaults(doc);
        c.build(doc);
        EXPECT_EQ(Html(doc), c.html) << c.what;
    }
}

// The "\n" ends the first, red bullet paragraph and is not written itself. The link's A sits
// inside the default FONT of the second paragraph.
TEST_F(TextTest, WriterTwoParagraphsWithLinkBulletAndColour) {
    GmvStyledText doc;
    texttest::UseFieldDefaults(doc);
    GmvTextCharFormat red = *doc.GetDefaultCharFormat();
    red.SetColor(0xFF0000);
    GmvTextParaFormat bullet = *doc.GetDefaultParaFormat();
    bullet.SetBullet(true);
    doc.AppendStringW(u"one\n", -1, false, &red, &bullet);
    GmvTextCharFormat link = *doc.GetDefaultCharFormat();
    link.SetUrl("http://x");
    doc.AppendStringW(u"two", -1, false, &link, doc.GetDefaultParaFormat());
    EXPECT_EQ(Html(doc),
              "<TEXTFORMAT><LI ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#FF0000\" "
              "KERNING=\"0\">one</FONT></LI></TEXTFORMAT>"
              "<TEXTFORMAT><P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
              "KERNING=\"0\"><A HREF=\"http://x\">two</A></FONT></P></TEXTFORMAT>");
}

// The field's defaults less kerning: KERNING="0" reads back as kerning unset.
void UseRoundTripDefaults(GmvStyledText& doc) {
    // Both documents of a round trip use these defaults, so their formats compare on the same
    // basis.
    GmvTextCharFormat cf;
    cf.InitDefaults();
    cf.ClearKerning();
    GmvTextParaFormat pf;
    pf.InitDefaults();
    doc.SetDefaultCharFormat(cf);
    doc.SetDefaultParaFormat(pf);
}

// Position 0 is the 'g' of the link and position 3 is the 'f' in the font. The href is decoded on
// read and escaped again on write, so it survives a write and a second read.
TEST_F(TextTest, QuotesInLinksSurviveAWriteAndARead) {
    GmvStyledText doc;
    UseRoundTripDefaults(doc);
    ReadHtml(doc, "<p><a href=\"x?a=&quot;1&quot;&amp;b=&lt;2&gt;\">go</a> <font face='A\"B'>f</font></p>");
    const GmvTextCharFormat* f = nullptr;
    doc.GetFormatsAt(0, &f, nullptr);
    ASSERT_STREQ(f->GetUrl().ToCStr(), "x?a=\"1\"&b=<2>");
    GmvStyledText again;
    UseRoundTripDefaults(again);
    ReadHtml(again, Html(doc));
    again.GetFormatsAt(0, &f, nullptr);
    EXPECT_STREQ(f->GetUrl().ToCStr(), "x?a=\"1\"&b=<2>");
    again.GetFormatsAt(3, &f, nullptr);
    EXPECT_STREQ(f->GetFontName().ToCStr(), "A\"B");
    EXPECT_TRUE(texttest::SameDocument(doc, again));
}

TEST_F(TextTest, ReadWriteReadGivesTheSameDocument) {
    const char* inputs[] = {
        "<p align=\"center\"><font face=\"Gulim\" size=\"14\" color=\"#336699\">Hello <b>bold</b> "
        "<a href=\"http://a/?x=1&amp;y=2\">link</a></font></p><textformat indent=\"5\" tabstops=\"[10,20]\">"
        "<li>item &lt;1&gt;</li></textformat><p>x&nbsp;y <i>it</i><u>un</u> \xED\x95\x9C\xEA\xB8\x80</p>",
        "<p>plain<br>text</p><p align=\"right\"><font letterspacing=\"2.5\" alpha=\"#40\" kerning=\"1\">s</font></p>",
    };
    // The second write must match the first, which shows that reading a written document loses
    // nothing.
    for (const char* input : inputs) {
        GmvStyledText first;
        UseRoundTripDefaults(first);
        ReadHtml(first, input);
        const std::string html = Html(first);
        GmvStyledText second;
        UseRoundTripDefaults(second);
        ReadHtml(second, html);
        EXPECT_TRUE(texttest::SameDocument(first, second)) << input << "\n" << html;
        EXPECT_EQ(Html(second), html);
    }
    // Text outside any P gains the closing break of the P it is written in; from then on
    // writing and reading change nothing.
    GmvStyledText loose;
    ReadHtml(loose, "loose\r\ntext<br>with <b>breaks</b>");
    // Only the second write is compared with the first. The first read differs, because it gains a
    // closing break.
    const std::string once = Html(loose);
    GmvStyledText again;
    ReadHtml(again, once);
    EXPECT_EQ(Html(again), once);
    EXPECT_EQ(texttest::Paragraphs(again), "loose\n|\n|text\n|with breaks\n|$");
}

TEST_F(TextTest, FormatHelpers) {
    GGrowString out;
    // Each call appends to out. "{0:X:.6}" writes uppercase hex padded to six digits, and ".1"
    // turns 2.25 into 2.2.
    EXPECT_EQ(GmvFormatBoolUInt(&out, "{0:sw:,:}{1}", true, 7), 2u);
    GmvFormatUInt(&out, "|{0:X:.6}", 0xABCu);
    GmvFormatInt(&out, "|{0}", -12);
    GmvFormatString(&out, "|{0}|", "s");
    GmvFormatFloat(&out, "{0:.1}", 2.25f);
    EXPECT_STREQ(out.ToCStr(), ",7|000ABC|-12|s|2.2");
    // The same helpers also write into a GString.
    GString text;
    GmvFormatUInt(&text, "n={0}", 5);
    EXPECT_STREQ(text.ToCStr(), "n=5");
}

}  // namespace
