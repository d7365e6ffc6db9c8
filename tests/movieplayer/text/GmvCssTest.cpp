/*
 * Tests the CSS tokenizer and the style sheet that parses CSS into character and paragraph
 * formats. Tokens drives a tokenizer until its end token and records each kind and text, which the
 * table tests compare with literal sequences. The sheet tests parse text with ParseUtf8 or
 * ParseWide, then look styles up by kind and selector name with FindStyle and check which format
 * members became present and what values they hold. Further tests cover error recovery, repeated
 * selectors, removal and clearing, use of the sheet by the HTML reader, and truncated or random
 * input that must parse without crashing.
 */
#include "movieplayer/text/GmvCSSTokenizer.h"
#include "movieplayer/text/GmvTextStyleSheet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "movieplayer/text/GmvHtmlReader.h"

namespace csstest {

using texttest::Show;
using texttest::TextTest;
using texttest::U;

// Token reduced to its kind number and narrow text so expected sequences can be written as
// literals and printed on failure.
struct Tok {
    int kind;
    std::string text;
    bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << t.kind << ":'" << t.text << "'"; }

// Collects tokens up to and including the end token; the guard of 1000 bounds the loop if the end
// never comes.
std::vector<Tok> Tokens(const std::u16string& text) {
    GmvCSSTokenizer tokenizer(text.data(), text.size());
    std::vector<Tok> out;
    for (int guard = 0; guard < 1000; ++guard) {
        const GmvCssToken t = tokenizer.Next();
        out.push_back({t.Kind, texttest::Narrow(t.Text, t.Length)});
        if (t.Kind == GmvCssToken::Kind_End) break;
    }
    return out;
}

TEST(CssTokenizer, SplitsTheTokenKinds) {
    struct Case {
        const char* text;
        std::vector<Tok> expected;
    };
    // Kinds are raw numbers, with 0 for identifiers and 10 for the end as the later tests confirm.
    // An unterminated string runs to the end of input as one token, "#FF0000" is one hash token
    // while "#xyz" gives a bare '#' and an identifier, identifiers may start with '.' or '_' and
    // hold '-', and a leading '-' or a '%' forms its own token apart from the number.
    const Case cases[] = {
        {"a{color:#FF0000}",
         {{0, "a"}, {6, "{"}, {0, "color"}, {9, ":"}, {4, "#FF0000"}, {7, "}"}, {10, ""}}},
        {"12.5px", {{3, "12.5"}, {0, "px"}, {10, ""}}},
        {"\"open to the end", {{1, "\"open to the end"}, {10, ""}}},
        {"\"x\" y", {{1, "\"x\""}, {2, " "}, {0, "y"}, {10, ""}}},
        {".title,_u-1;", {{0, ".title"}, {5, ","}, {0, "_u-1"}, {8, ";"}, {10, ""}}},
        {" \t\n x", {{2, " \t\n "}, {0, "x"}, {10, ""}}},
        {"#xyz", {{4, "#"}, {0, "xyz"}, {10, ""}}},
        {"-5%", {{11, "-"}, {3, "5"}, {11, "%"}, {10, ""}}},
        {"", {{10, ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(U(c.text)), c.expected) << c.text;
}

TEST(CssTokenizer, EndRepeatsAndLinesAreCounted) {
    const std::u16string text = u"a\n  b";
    GmvCSSTokenizer tokenizer(text.data(), text.size());
    EXPECT_EQ(tokenizer.Next().Kind, GmvCssToken::Kind_Identifier);
    EXPECT_EQ(tokenizer.GetLine(), 1u);
    EXPECT_EQ(tokenizer.Next().Kind, GmvCssToken::Kind_Space);
    const GmvCssToken b = tokenizer.Next();
    EXPECT_EQ(b.Kind, GmvCssToken::Kind_Identifier);
    EXPECT_EQ(tokenizer.GetLine(), 2u);
    // After the end, further calls keep returning it; a null buffer of length zero gives the end
    // at once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tokenizer.Next().Kind, GmvCssToken::Kind_End);

    GmvCSSTokenizer empty(nullptr, 0);
    EXPECT_EQ(empty.Next().Kind, GmvCssToken::Kind_End);
    EXPECT_EQ(empty.Next().Kind, GmvCssToken::Kind_End);
}

TEST(CssTokenizer, LettersBeyondLatin) {
    // Ideographs and accented letters make identifiers; digits stay numbers.
    const std::vector<Tok> t = Tokens(u"\u00e9t\u00e9 \u6587\u5b57 9");
    // Identifier, space, identifier, space, number, end.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].kind, GmvCssToken::Kind_Identifier);
    EXPECT_EQ(t[2].kind, GmvCssToken::Kind_Identifier);
    EXPECT_EQ(t[4].kind, GmvCssToken::Kind_Number);
}

using CssTest = TextTest;

// Looks up a tag selector by name; null when the sheet has none.
const GmvTextStyle* Tag(GmvTextStyleSheet& sheet, const char* name) {
    return sheet.FindStyle(GmvTextStyleLookup::Kind_Tag, name);
}

bool Parse(GmvTextStyleSheet& sheet, const std::string& css) { return sheet.ParseUtf8(css.data(), css.size()); }

// Only six-digit hashes set color: the three-digit, eight-digit and named forms still create their
// styles, but with no present bits.
TEST_F(CssTest, ColoursAreSixDigitHashesOnly) {
    GmvTextStyleSheet sheet;
    EXPECT_TRUE(Parse(sheet, "p{color:#FF0000} q{color:#F00} r{color:#ff00aa80} s{color:red}"));
    ASSERT_NE(Tag(sheet, "p"), nullptr);
    EXPECT_TRUE(Tag(sheet, "p")->CharFormat.IsPresent(GmvTextCharFormat::Present_Color));
    EXPECT_EQ(Tag(sheet, "p")->CharFormat.GetColor() & 0xFFFFFFu, 0xFF0000u);
    for (const char* name : {"q", "r", "s"}) {
        ASSERT_NE(Tag(sheet, name), nullptr) << name;
        EXPECT_EQ(Tag(sheet, name)->CharFormat.GetPresentMask(), 0) << name;
    }
}

// Class selectors live apart from tags and match case sensitively, so "title" is no tag and
// "Title" no class. A pseudo-class stays part of the tag name, and the group "h1, h2" gives each
// name its own style, four in all; 24px is 480 twips.
TEST_F(CssTest, SelectorKinds) {
    GmvTextStyleSheet sheet;
    EXPECT_TRUE(Parse(sheet, ".title{font-weight:bold}\na:hover{text-decoration:underline}\nh1, h2{font-size:24px}"));
    const GmvTextStyle* title = sheet.FindStyle(GmvTextStyleLookup::Kind_Class, "title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->CharFormat.IsBold());
    EXPECT_EQ(Tag(sheet, "title"), nullptr);
    EXPECT_EQ(sheet.FindStyle(GmvTextStyleLookup::Kind_Class, "Title"), nullptr);
    ASSERT_NE(Tag(sheet, "a:hover"), nullptr);
    EXPECT_TRUE(Tag(sheet, "a:hover")->CharFormat.IsUnderline());
    for (const char* h : {"h1", "h2"}) {
        ASSERT_NE(Tag(sheet, h), nullptr);
        EXPECT_EQ(Tag(sheet, h)->CharFormat.GetFontSize(), 24 * 20);
    }
    EXPECT_EQ(sheet.GetStyleCount(), 4u);
}

TEST_F(CssTest, SyntaxErrorKeepsWhatCameBefore) {
    struct Case {
        const char* css;
        bool ok;
        std::vector<const char*> present;  // tag styles that must exist afterwards
        std::vector<const char*> absent;
    };
    // A failing parse returns false but keeps the styles finished before the error and adds none
    // after it: spaces around the colon in "a : hover" stop it after "a", and an empty selector, a
    // missing colon, a descendant selector or a numeric property name all fail. Input that simply
    // ends, even inside a block, returns true, and "a:" creates no style.
    const Case cases[] = {
        {"p{color:#000001} a : hover{color:#000002} q{color:#000003}", false, {"p", "a"}, {"a:hover", "q"}},
        {"p{color:#000001} {}", false, {"p"}, {}},
        {"p{color #000001}", false, {"p"}, {}},
        {"p q{}", false, {"p"}, {"q"}},
        {"p{12:1}", false, {"p"}, {}},
        {"p{color:#000001", true, {"p"}, {}},
        {"p", true, {"p"}, {}},
        {"", true, {}, {}},
        {"  \n ", true, {}, {}},
        {"a:", true, {}, {"a", "a:"}},
    };
    for (const Case& c : cases) {
        GmvTextStyleSheet sheet;
        EXPECT_EQ(Parse(sheet, c.css), c.ok) << c.css;
        for (const char* name : c.present) EXPECT_NE(Tag(sheet, name), nullptr) << c.css << " " << name;
        for (const char* name : c.absent) EXPECT_EQ(Tag(sheet, name), nullptr) << c.css << " " << name;
    }
    // A cut-off last property is not applied.
    GmvTextStyleSheet sheet;
    EXPECT_TRUE(Parse(sheet, "p{font-size:12;color:#000001"));
    EXPECT_EQ(Tag(sheet, "p")->CharFormat.GetFontSize(), 240);
    EXPECT_FALSE(Tag(sheet, "p")->CharFormat.IsPresent(GmvTextCharFormat::Present_Color));
}

TEST_F(CssTest, PropertyValues) {
    GmvTextStyleSheet sheet;
    EXPECT_TRUE(Parse(sheet,
                      "a{display:block} b{display:foo} c{display:NONE} d{display:12}"
                      "e{font-family:Arial Black, \"Times New Roman\"} f{font-family:Arial, 12}"
                      "g{font-style:Italic;font-weight:BOLDER;kerning:true} h{font-weight:normal;kerning:false}"
                      "i{letter-spacing:1.75} j{margin-left:0;margin-right:7.9pt} k{margin-left:-5}"
                      "l{text-align:center} m{text-align:justify-all} n{text-align:middle}"
                      "o{text-decoration:none} p{text-indent:12.5} q{font-size:12;color:}"
                      "r{font-size:1.2.3} s{ font-size : 9 }"));
    auto display = [&](const char* n) { return Tag(sheet, n)->ParaFormat; };
    EXPECT_EQ(display("a").GetDisplay(), GmvTextParaFormat::Display_Block);
    // An unknown display keyword still marks display present and falls back to inline, while a
    // number leaves it unset; keywords match regardless of case, as "NONE", "Italic" and "BOLDER"
    // show.
    EXPECT_TRUE(display("b").IsPresent(GmvTextParaFormat::Present_Display));
    EXPECT_EQ(display("b").GetDisplay(), GmvTextParaFormat::Display_Inline);
    EXPECT_EQ(display("c").GetDisplay(), GmvTextParaFormat::Display_None);
    EXPECT_FALSE(display("d").IsPresent(GmvTextParaFormat::Present_Display));

    // Family lists lose their quotes and the space after each comma; a number anywhere in the list
    // discards the whole property.
    EXPECT_STREQ(Tag(sheet, "e")->CharFormat.GetFontName().ToCStr(), "Arial,Times New Roman");
    EXPECT_FALSE(Tag(sheet, "f")->CharFormat.IsPresent(GmvTextCharFormat::Present_FontName));

    const GmvTextCharFormat& g = Tag(sheet, "g")->CharFormat;
    EXPECT_TRUE(g.IsItalic() && g.IsBold() && g.IsKerning());
    const GmvTextCharFormat& h = Tag(sheet, "h")->CharFormat;
    // "normal" and "false" set the present bits with false values rather than leaving them unset.
    EXPECT_TRUE(h.IsPresent(GmvTextCharFormat::Present_Bold | GmvTextCharFormat::Present_Kerning));
    EXPECT_FALSE(h.IsBold() || h.IsKerning());

    // letter-spacing is scaled by 20, so 1.75 gives 35, while margins and indent keep the
    // truncated pixel value: 7.9pt gives 7 and 12.5 gives 12. A left margin of 0 or -5 stays
    // unset.
    EXPECT_EQ(Tag(sheet, "i")->CharFormat.GetLetterSpacing(), 35);
    EXPECT_FALSE(Tag(sheet, "j")->ParaFormat.IsPresent(GmvTextParaFormat::Present_LeftMargin));
    EXPECT_EQ(Tag(sheet, "j")->ParaFormat.GetRightMargin(), 7);
    EXPECT_FALSE(Tag(sheet, "k")->ParaFormat.IsPresent(GmvTextParaFormat::Present_LeftMargin));

    EXPECT_EQ(Tag(sheet, "l")->ParaFormat.GetAlignment(), GmvTextParaFormat::Align_Center);
    // "justify-all" maps to justify; "middle" is rejected and leaves alignment unset.
    EXPECT_EQ(Tag(sheet, "m")->ParaFormat.GetAlignment(), GmvTextParaFormat::Align_Justify);
    EXPECT_FALSE(Tag(sheet, "n")->ParaFormat.IsPresent(GmvTextParaFormat::Present_Align));

    // "none" marks underline present and off.
    EXPECT_TRUE(Tag(sheet, "o")->CharFormat.IsPresent(GmvTextCharFormat::Present_Underline));
    EXPECT_FALSE(Tag(sheet, "o")->CharFormat.IsUnderline());
    EXPECT_EQ(Tag(sheet, "p")->ParaFormat.GetIndent(), 12);
    // An empty value skips only its own property, "1.2.3" is rejected, and spaces around names and
    // values are allowed, so 9 gives 180 twips.
    EXPECT_EQ(Tag(sheet, "q")->CharFormat.GetFontSize(), 240);
    EXPECT_FALSE(Tag(sheet, "q")->CharFormat.IsPresent(GmvTextCharFormat::Present_Color));
    EXPECT_FALSE(Tag(sheet, "r")->CharFormat.IsPresent(GmvTextCharFormat::Present_FontSize));
    EXPECT_EQ(Tag(sheet, "s")->CharFormat.GetFontSize(), 180);
}

TEST_F(CssTest, RepeatedSelectorStartsOver) {
    GmvTextStyleSheet sheet;
    EXPECT_TRUE(Parse(sheet, "p{color:#000000} q{font-size:3} p{font-size:10}"));
    // A selector seen again replaces its style instead of merging, so p loses its color and keeps
    // only size 10, that is 200 twips.
    const GmvTextStyle* p = Tag(sheet, "p");
    EXPECT_FALSE(p->CharFormat.IsPresent(GmvTextCharFormat::Present_Color));
    EXPECT_EQ(p->CharFormat.GetFontSize(), 200);
    // A second parse into the same sheet adds to it and restarts what it names again.
    EXPECT_TRUE(Parse(sheet, "q{color:#010203}"));
    EXPECT_FALSE(Tag(sheet, "q")->CharFormat.IsPresent(GmvTextCharFormat::Present_FontSize));
    EXPECT_EQ(Tag(sheet, "p")->CharFormat.GetFontSize(), 200);
}

TEST_F(CssTest, TableGrowsRemovesAndClears) {
    GmvTextStyleSheet sheet;
    std::string css;
    // A hundred tag styles make the table grow; removing every third name (0, 3, ..., 99) drops 34
    // and leaves 66.
    for (int i = 0; i < 100; ++i) css += "s" + std::to_string(i) + "{font-size:" + std::to_string(i + 1) + "}";
    EXPECT_TRUE(Parse(sheet, css));
    EXPECT_EQ(sheet.GetStyleCount(), 100u);
    for (int i = 0; i < 100; i += 3) {
        const std::string name = "s" + std::to_string(i);
        sheet.RemoveStyle(GmvTextStyleLookup::Kind_Tag, name.c_str(), name.size());
    }
    sheet.RemoveStyle(GmvTextStyleLookup::Kind_Class, "s1", 2);  // another kind: nothing
    size_t seen = 0;
    // Each remaining style is visited once; the digits after the leading 's' give i, and each size
    // must be (i + 1) x 20 twips.
    sheet.ForEachStyle([&](GmvTextStyleLookup::StyleKind, const GString& name, const GmvTextStyle* s) {
        const int i = std::stoi(name.ToCStr() + 1);
        EXPECT_NE(i % 3, 0);
        EXPECT_EQ(s->CharFormat.GetFontSize(), (i + 1) * 20);
        ++seen;
    });
    EXPECT_EQ(seen, sheet.GetStyleCount());
    for (int i = 0; i < 100; ++i) {
        const std::string name = "s" + std::to_string(i);
        EXPECT_EQ(Tag(sheet, name.c_str()) != nullptr, i % 3 != 0) << name;
    }
    // ClearStyles empties the table, after which lookups fail.
    sheet.ClearStyles();
    EXPECT_EQ(sheet.GetStyleCount(), 0u);
    EXPECT_EQ(Tag(sheet, "s1"), nullptr);
}

TEST_F(CssTest, HtmlReaderUsesTheSheet) {
    GmvTextStyleSheet sheet;
    EXPECT_TRUE(Parse(sheet, "p{font-size:30} .big{color:#00FF00}"));
    GmvStyledText doc;
    const std::u16string html = u"<p>one <span class='big'>two</span></p>";
    // The tag style for p sets size 30, 600 twips, and the class selector reaches the span through
    // class='big'; position 5 lies inside "two", where both formats meet.
    doc.ParseHtml(html.data(), html.size(), nullptr, true, false, &sheet);
    const GmvTextCharFormat* f = nullptr;
    doc.GetFormatsAt(5, &f, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetColor() & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(f->GetFontSize(), 600);
}

// Checks only that parsing never crashes: every prefix of a valid sheet, random UTF-16 drawn from
// CSS punctuation with one unit in eight arbitrary, and random bytes through ParseUtf8. The parse
// results are ignored.
TEST_F(CssTest, RandomAndTruncatedTextsParseSafely) {
    const std::string base =
        "p{color:#FF0000;font-family:\"A B\",C;font-size:12px} .c,a:hover{text-align:center;margin-left:3}"
        "h1{display:block;letter-spacing:2.5;text-indent:4;kerning:true;text-decoration:underline}";
    // The fixed seed 55 makes the random texts the same on every run.
    std::mt19937 rng(55);
    for (size_t cut = 0; cut <= base.size(); ++cut) {
        GmvTextStyleSheet sheet;
        Parse(sheet, base.substr(0, cut));
    }
    const char16_t alphabet[] = u"{}:;,.#\"_- \n\tab0123456789xX\u3000\u00e9";
    for (int round = 0; round < 400; ++round) {
        std::u16string text;
        const size_t n = rng() % 64;
        for (size_t i = 0; i < n; ++i) {
            const unsigned r = rng() % 8;
            // sizeof(alphabet) / 2 - 1 counts the char16_t elements less the closing null, so the
            // terminator is never picked.
            text += r == 0 ? char16_t(rng() & 0xFFFF) : alphabet[rng() % (sizeof(alphabet) / 2 - 1)];
        }
        GmvTextStyleSheet sheet;
        sheet.ParseWide(text.data(), text.size());
        std::string bytes;
        for (size_t i = 0; i < n; ++i) bytes += char(rng() & 0xFF);
        sheet.ParseUtf8(bytes.data(), bytes.size());
    }
}

}  // namespace csstest
