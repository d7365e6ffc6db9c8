/*
 * Checks how the HTML reader builds a styled text: paragraphs and breaks, recovery from mismatched
 * end tags, font and paragraph attributes, white-space condensing, images and style sheets. Each
 * test reads markup through texttest::ReadHtml, then compares the paragraph text rendered by
 * Paragraphs, where '|' separates paragraphs and '$' ends the text. Formats are inspected by
 * character index across the whole text, counting each paragraph's closing newline. TestStyles
 * supplies tag and class styles from an in-memory map.
 */
#include "movieplayer/text/GmvHtmlReader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TextTestSupport.h"
#include "movieplayer/text/GmvTextHtmlImageInfo.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextStyle.h"
#include "movieplayer/text/GmvTextStyleLookup.h"

namespace {

using texttest::Paragraphs;
using texttest::ReadHtml;
using texttest::TextTest;

// Returns the character format in force at an index of the whole text; in "a\n|b", index 2 is the
// b.
const GmvTextCharFormat& FormatAt(const GmvStyledText& doc, size_t index) {
    const GmvTextCharFormat* f = nullptr;
    doc.GetFormatsAt(index, &f, nullptr);
    return *f;
}

// A style table of the test's own: kind and name to style.
class TestStyles : public GmvTextStyleLookup {
public:
    // Repeated Add calls with the same kind and name return the same entry, so one tag can gather
    // both character and paragraph settings.
    GmvTextStyle& Add(StyleKind kind, const std::string& name) { return styles_[{kind, name}]; }
    // Copies exactly length characters of name for the lookup; an unknown kind and name pair gives
    // null.
    const GmvTextStyle* FindStyle(StyleKind kind, const char* name, size_t length) const override {
        auto it = styles_.find({kind, std::string(name, length)});
        return it == styles_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::pair<int, std::string>, GmvTextStyle> styles_;
};

TEST_F(TextTest, ReaderParagraphsAndBreaks) {
    struct Case {
        const char* html;
        bool multiline;
        const char* paragraphs;
    };
    // With multiline off, paragraph and line breaks vanish and the text runs together. Comments
    // are skipped along with any tags inside them. Unknown tags and a stray </p> add no break but
    // keep their text.
    const Case cases[] = {
        {"<p>a</p><p>b</p>", true, "a\n|b\n|$"},
        {"<p>a</p><p>b</p>", false, "ab$"},
        {"<p>a<p>b", true, "a\n|b$"},
        {"<p>a<p>b", false, "ab$"},
        {"a<br>b<sbr>c", true, "a\n|b\n|c$"},
        {"a<br>b", false, "ab$"},
        {"a<br/>b", true, "a\n|b$"},
        {"<p/>a", true, "a$"},
        {"<li>one</li><li>two</li>", true, "one\n|two\n|$"},
        {"a<tab>b", true, "a\tb$"},
        {"a</b >b", true, "a$"},                   // a malformed end tag ends the reading
        {"a<font color=#FF0000>b</font>c", true, "a$"},  // so does an unquoted value
        {"x<!-- <p>y</p> -->z", true, "xz$"},
        {"a<unknown attr=\"1\">b</unknown>c", true, "abc$"},
        {"a</p>b", true, "ab$"},
        {"", true, "$"},
    };
    for (const Case& c : cases) {
        GmvStyledText doc;
        ReadHtml(doc, c.html, c.multiline);
        EXPECT_EQ(Paragraphs(doc), c.paragraphs) << c.html << " multiline " << c.multiline;
    }
}

TEST_F(TextTest, ReaderEndTagsAreForgiving) {
    GmvStyledText doc;
    // </b> while <i> is innermost leaves both in force, so z is bold italic. </i> then closes the
    // italic, and w keeps the bold.
    ReadHtml(doc, "<b>x<i>y</b>z</i>w");
    ASSERT_EQ(Paragraphs(doc), "xyzw$");
    const struct {
        bool bold, italic;
    } expected[] = {{true, false}, {true, true}, {true, true}, {true, false}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(FormatAt(doc, i).IsBold(), expected[i].bold) << i;
        EXPECT_EQ(FormatAt(doc, i).IsItalic(), expected[i].italic) << i;
    }
    // Closing a P drops what was left open inside it, without its effects.
    GmvStyledText doc2;
    ReadHtml(doc2, "<p><b>a</p>b");
    EXPECT_EQ(Paragraphs(doc2), "a\n|b$");
    // Index 2 is the b after the newline.
    EXPECT_FALSE(FormatAt(doc2, 2).IsBold());
}

TEST_F(TextTest, ReaderFontAttributes) {
    GmvStyledText doc;
    ReadHtml(doc,
             "<font face=\"Gulim\" size=\"+2\" color=\"#1FF8040\" alpha=\"#180\" letterspacing=\"1,5\" "
             "kerning=\"1\">a<font size=\"-2\" kerning=\"0\">b</font></font>");
    const GmvTextCharFormat& a = FormatAt(doc, 0);
    EXPECT_STREQ(a.GetFontName().ToCStr(), "Gulim");
    EXPECT_EQ(a.GetFontSize(), 40);
    // The seven-digit colour and the alpha attribute combine to 0x80FF8040, with alpha in the top
    // byte.
    EXPECT_EQ(a.GetColor(), 0x80FF8040u);
    // Letter spacing takes a comma as the decimal separator: 1,5 gives 30, which is 1.5 x 20.
    EXPECT_EQ(a.GetLetterSpacing(), 30);
    EXPECT_TRUE(a.IsKerning());
    const GmvTextCharFormat& b = FormatAt(doc, 1);
    EXPECT_EQ(b.GetFontSize(), 40);  // a negative size is ignored
    // kerning="0" leaves kerning absent rather than present and false.
    EXPECT_FALSE(b.IsPresent(GmvTextCharFormat::Present_Kerning));
    EXPECT_FALSE(b.IsKerning());
    // The formats in force at the end become the defaults, even when the reading stopped.
    GmvStyledText cut;
    // The unquoted color stops the reading before b, yet the Arial face opened before it still
    // becomes the default.
    ReadHtml(cut, "a<font face=\"Arial\" color=#FF>b");
    EXPECT_EQ(Paragraphs(cut), "a$");
    EXPECT_STREQ(cut.GetDefaultCharFormat()->GetFontName().ToCStr(), "Arial");
    GmvStyledText open;
    ReadHtml(open, "<b>x");
    EXPECT_TRUE(open.GetDefaultCharFormat()->IsBold());
}

TEST_F(TextTest, ReaderParagraphAttributes) {
    struct Case {
        const char* tabstops;
        std::vector<uint32_t> stops;
    };
    // Tab stops may drop the brackets and pad with spaces. An empty entry gives 0, and a number
    // too large saturates at 0xFFFFFFFF.
    const Case cases[] = {
        {"[10, 20]", {10, 20}},
        {" [ 10 ,20 , 30 ] ", {10, 20, 30}},
        {"10,20", {10, 20}},
        {"[10,,30]", {10, 0, 30}},
        {"[10, 20x, 30]", {10, 20}},  // a stray character ends the list after what was read
        {"[10, x]", {10}},
        {"[]", {}},
        {"[99999999999]", {0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        GmvStyledText doc;
        ReadHtml(doc, std::string("<textformat tabstops=\"") + c.tabstops + "\">x</textformat>");
        size_t n = 0;
        const uint32_t* stops = doc.GetParagraph(0)->GetFormat()->GetTabStops(&n);
        EXPECT_EQ(std::vector<uint32_t>(stops, stops + n), c.stops) << c.tabstops;
    }
    GmvStyledText doc;
    ReadHtml(doc,
             "<textformat indent=\"-5\" blockindent=\"3\" leftmargin=\"-1\" rightmargin=\"70000\" leading=\"2\">"
             "<p align=\"justify\">x</p></textformat>");
    const GmvTextParaFormat& pf = *doc.GetParagraph(0)->GetFormat();
    // A negative indent is kept, a negative left margin is dropped, and a right margin past 16
    // bits is clamped to 65535.
    EXPECT_EQ(pf.GetIndent(), -5);
    EXPECT_EQ(pf.GetBlockIndent(), 3);
    EXPECT_FALSE(pf.IsPresent(GmvTextParaFormat::Present_LeftMargin));
    EXPECT_EQ(pf.GetRightMargin(), 65535);
    EXPECT_EQ(pf.GetLeading(), 2);
    EXPECT_EQ(pf.GetAlignment(), GmvTextParaFormat::Align_Justify);
    GmvStyledText list;
    ReadHtml(list, "a<li>b</li>");
    EXPECT_EQ(Paragraphs(list), "a\n|b\n|$");
    // An li after plain text opens a new paragraph, and only that paragraph is bulleted.
    EXPECT_FALSE(list.GetParagraph(0)->GetFormat()->IsBullet());
    EXPECT_TRUE(list.GetParagraph(1)->GetFormat()->IsBullet());
}

TEST_F(TextTest, ReaderCondensesWhite) {
    GmvStyledText doc;
    // The last two arguments turn on multiline and condensing. Runs of spaces and line breaks
    // inside a paragraph fold to one space, so "\r\n  a \r\n b  " becomes " a b ".
    ReadHtml(doc, "<p> </p><p>\r\n  a \r\n b  </p>", true, true);
    // The lone space at the start of an empty paragraph is dropped.
    EXPECT_EQ(Paragraphs(doc), "\n| a b \n|$");
    GmvStyledText raw;
    ReadHtml(raw, "a\r\nb", true, false);
    // Without condensing, CR and LF each end a paragraph, leaving an empty one between a and b.
    EXPECT_EQ(Paragraphs(raw), "a\n|\n|b$");
}

TEST_F(TextTest, ReaderImages) {
    GmvStyledText ignored;
    // With no image list, the img tag leaves nothing in the text.
    ReadHtml(ignored, "a<img src=\"x.png\">b");
    EXPECT_EQ(Paragraphs(ignored), "ab$");

    GmvStyledText doc;
    GmvTextHtmlImageList images;
    ReadHtml(doc,
             "<a href=\"u\">a<img src=\"img://x.png\" id=\"pic\" width=\"10\" height=\"-3\" vspace=\"-2\" "
             "hspace=\"4\" align=\"right\"></a>b",
             true, false, nullptr, &images);
    // The image becomes a single space between a and b. That space carries the image descriptor
    // and the enclosing link's URL.
    EXPECT_EQ(Paragraphs(doc), "a b$");
    ASSERT_EQ(images.GetSize(), 1u);
    const GmvTextHtmlImageInfo& info = images[0];
    EXPECT_STREQ(info.Source.ToCStr(), "img://x.png");
    EXPECT_STREQ(info.Id.ToCStr(), "pic");
    // Sizes are scaled by 20: width 10 gives 200 and hspace 4 gives 80. A negative height becomes
    // 0, while a negative vspace is kept, -2 giving -40.
    EXPECT_EQ(info.Width, 200);
    EXPECT_EQ(info.Height, 0);
    EXPECT_EQ(info.VSpace, -40);
    EXPECT_EQ(info.HSpace, 80);
    EXPECT_EQ(info.Alignment, GmvTextImageDesc::Align_Right);
    EXPECT_EQ(info.ParagraphId, doc.GetParagraph(0)->GetId());
    const GmvTextCharFormat& space = FormatAt(doc, 1);
    EXPECT_EQ(space.GetImageDesc(), info.ImageDesc.Get());
    EXPECT_STREQ(space.GetUrl().ToCStr(), "u");
    EXPECT_EQ(FormatAt(doc, 2).GetImageDesc(), nullptr);
}

TEST_F(TextTest, ReaderStyleSheets) {
    TestStyles styles;
    // The two Adds on "p" fill one style with both a colour and centring.
    styles.Add(GmvTextStyleLookup::Kind_Tag, "p").CharFormat.SetColor(0xFF0000);
    styles.Add(GmvTextStyleLookup::Kind_Tag, "p").ParaFormat.SetAlignment(GmvTextParaFormat::Align_Center);
    styles.Add(GmvTextStyleLookup::Kind_Class, "title").CharFormat.SetBold(true);
    styles.Add(GmvTextStyleLookup::Kind_Tag, "a").CharFormat.SetUnderline(true);
    styles.Add(GmvTextStyleLookup::Kind_Tag, "a:link").CharFormat.SetColor(0x0000FF);
    styles.Add(GmvTextStyleLookup::Kind_Tag, "hide").ParaFormat.SetDisplay(GmvTextParaFormat::Display_None);
    styles.Add(GmvTextStyleLookup::Kind_Tag, "blk").ParaFormat.SetDisplay(GmvTextParaFormat::Display_Block);
    styles.Add(GmvTextStyleLookup::Kind_Tag, "in").ParaFormat.SetDisplay(GmvTextParaFormat::Display_Inline);
    styles.Add(GmvTextStyleLookup::Kind_Tag, "in").CharFormat.SetItalic(true);

    GmvStyledText doc;
    ReadHtml(doc, "<p>r<span class=\"title\">t</span></p><p class=\"title\">c</p><a href=\"x\">l</a><a>n</a>", true,
             false, &styles);
    EXPECT_EQ(Paragraphs(doc), "rt\n|c\n|ln$");
    // Indices: r 0, t 1, c 3, l 5, n 6. The p style colours r. The title class bolds the span and
    // the second paragraph, which also takes centring from the p style.
    EXPECT_EQ(FormatAt(doc, 0).GetColor() & 0xFFFFFF, 0xFF0000u);
    EXPECT_FALSE(FormatAt(doc, 0).IsBold());
    EXPECT_TRUE(FormatAt(doc, 1).IsBold());
    EXPECT_TRUE(FormatAt(doc, 3).IsBold());
    EXPECT_EQ(doc.GetParagraph(1)->GetFormat()->GetAlignment(), GmvTextParaFormat::Align_Center);
    // The a style underlines both links, but the a:link colour applies only to the one with an
    // href.
    EXPECT_TRUE(FormatAt(doc, 5).IsUnderline());
    EXPECT_EQ(FormatAt(doc, 5).GetColor() & 0xFFFFFF, 0x0000FFu);
    EXPECT_TRUE(FormatAt(doc, 6).IsUnderline());
    EXPECT_FALSE(FormatAt(doc, 6).IsPresent(GmvTextCharFormat::Present_Color));
    EXPECT_TRUE(doc.HasLinks());

    struct Case {
        const char* html;
        const char* paragraphs;
    };
    // Display none drops the content and ends the paragraph. Block ends the paragraph after its
    // content only. Inline adds no break.
    const Case cases[] = {
        {"a<hide>secret</hide>b", "a\n|b$"},
        {"a<blk>x</blk>b", "ax\n|b$"},
        {"a<in>x</in>b", "axb$"},
    };
    for (const Case& c : cases) {
        GmvStyledText d;
        ReadHtml(d, c.html, true, false, &styles);
        EXPECT_EQ(Paragraphs(d), c.paragraphs) << c.html;
    }
    GmvStyledText in;
    ReadHtml(in, "a<in>x</in>b", true, false, &styles);
    // The inline tag's italic still applies to its text.
    EXPECT_TRUE(FormatAt(in, 1).IsItalic());
}

}  // namespace
