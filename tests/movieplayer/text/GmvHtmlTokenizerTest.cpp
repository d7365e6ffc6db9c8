/*
 * Checks the HTML tokenizer and the value helpers that go with it. Tokens drives NextToken until
 * Done or Error and writes each token into a short string, so each case table can compare a whole
 * token stream in one EXPECT. The other tests check the strict skipping of attributes the caller
 * never reads, the decoding of character references inside text, white-space condensing, the
 * integer, float and hex parsers, the character classes and the keyword lookup.
 */
#include "movieplayer/text/GmvHtmlTokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "TextTestSupport.h"

namespace {

using texttest::TextTest;

// The tokens of a text, each read whole: "<name a=v>" for start tags, "</name>", "/>",
// text in quotes, "!" for an error and "." for the end.
std::u16string Tokens(const std::u16string& html, bool condense = false) {
    // The fourth argument turns on white-space condensing, as CondenseWhite shows; the first is
    // left null in every test here.
    GmvHtmlTokenizer t(nullptr, html.data(), html.size(), condense);
    std::u16string out;
    // The guard caps the stream at 1000 tokens, so a tokenizer that never reaches Done or Error
    // ends the test with "(runaway)" instead of hanging it.
    for (int guard = 0; guard < 1000; ++guard) {
        const uint32_t token = t.NextToken();
        const char16_t* p;
        size_t n;
        switch (token) {
        case GmvHtmlTokenizer::Token_StartTag:
            t.GetStartTagName(&p, &n);
            out += u"<" + std::u16string(p, n);
            // The attribute name and "=" are written before the value is asked for. A failed value
            // therefore leaves "align=" behind, as in "<p align=>!", where the "!" comes from the
            // next NextToken.
            while (t.GetNextAttribute(&p, &n)) {
                out += u" " + std::u16string(p, n) + u"=";
                if (!t.GetAttributeValue(&p, &n)) break;
                out += std::u16string(p, n);
            }
            out += u">";
            break;
        case GmvHtmlTokenizer::Token_EndTag:
            // If GetEndTagName fails, the token writes nothing and the loop goes on.
            if (t.GetEndTagName(&p, &n)) out += u"</" + std::u16string(p, n) + u">";
            break;
        case GmvHtmlTokenizer::Token_Text:
            t.GetText(&p, &n);
            out += u"\"" + std::u16string(p, n) + u"\"";
            break;
        case GmvHtmlTokenizer::Token_EmptyTagEnd:
            out += u"/>";
            break;
        // Error and Done return at once, so nothing after them is read.
        case GmvHtmlTokenizer::Token_Error:
            return out + u"!";
        case GmvHtmlTokenizer::Token_Done:
            return out + u".";
        // Any other token kind adds nothing to the output.
        default:
            break;
        }
    }
    return out + u"(runaway)";
}

// Comments give no token, so "a<!--…-->b" gives two text tokens. A quote of the other kind inside
// a value is kept as it is. References are decoded in attribute values too: "&#xDC00;" is a lone
// low surrogate and becomes U+FFFD, while "&#x1F600;" becomes the pair D83D DE00.
TEST_F(TextTest, TokenizerCases) {
    struct Case {
        const char16_t* html;
        const char16_t* tokens;
    };
    const Case cases[] = {
        {u"<p align=\"left\">hi</p>", u"<p align=left>\"hi\"</p>."},
        {u"<br/>x", u"<br>/>\"x\"."},
        {u"<br />x", u"<br>/>\"x\"."},
        {u"<font color='#FF0000' face=\"a'b\">", u"<font color=#FF0000 face=a'b>."},
        {u"<a href='say \"hi\"'>", u"<a href=say \"hi\">."},
        {u"a<!-- <b>x</b> -->b", u"\"a\"\"b\"."},
        {u"a<!-- x -> y -->b", u"\"a\"\"b\"."},
        {u"</p >", u"!"},                // an end tag with a space before its '>'
        {u"<p align=left>x", u"<p align=>!"},  // an unquoted value
        {u"<p align=\"left>x", u"<p align=>!"},  // no closing quote
        {u"<p/x>", u"<p>!"},
        {u"a/b", u"\"a/b\"."},
        {u"<p noval other=\"1\">", u"<p>."},  // an attribute without '=' ends the reading of attributes
        {u"</a", u"!"},
        {u"<a href=\"&quot;&lt;&#65;\">", u"<a href=\"<A>."},
        {u"<a href=\"&#x1F600;&#xDC00;\">", u"<a href=\xD83D\xDE00\xFFFD>."},
    };
    // On failure, Show prints the input that failed.
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.html), std::u16string(c.tokens)) << texttest::Show(c.html);
    // A NUL where a token starts is an error.
    EXPECT_EQ(Tokens(std::u16string(u"x\0y", 3)), u"\"x\"!");
}

// NextToken must pass over attributes that were never read, using the same rules as
// GetNextAttribute. White space around '=', a '-' in a name, or an unquoted value is an error. A
// Hangul letter counts as a name character, and a name with no value is accepted.
TEST_F(TextTest, UnreadAttributesAreSkippedStrictly) {
    struct Case {
        const char16_t* html;
        uint32_t second;  // the token after the start tag
    };
    const Case cases[] = {
        {u"<p a=\"1\" b='2'>x", GmvHtmlTokenizer::Token_Text},
        {u"<p a=\"1\"/>", GmvHtmlTokenizer::Token_EmptyTagEnd},
        {u"<p a = \"1\">x", GmvHtmlTokenizer::Token_Error},  // white space around '='
        {u"<p a-b=\"1\">x", GmvHtmlTokenizer::Token_Error},  // not a letter or digit
        {u"<p a=1>x", GmvHtmlTokenizer::Token_Error},
        {u"<p \xAC00=\"1\">x", GmvHtmlTokenizer::Token_Text},
        {u"<p a>x", GmvHtmlTokenizer::Token_Text},
    };
    for (const Case& c : cases) {
        const std::u16string html = c.html;
        GmvHtmlTokenizer t(nullptr, html.data(), html.size(), false);
        EXPECT_EQ(t.NextToken(), uint32_t(GmvHtmlTokenizer::Token_StartTag));
        EXPECT_EQ(t.NextToken(), c.second) << texttest::Show(c.html);
    }
}

// Each input must come back as exactly one text token followed by Done. Names ignore case, and hex
// accepts 'x' or 'X'. The ';' may be left out only at the end. Unknown names, empty or broken
// digits, and short names stay as written. 0, surrogates, values above 10FFFF and overflowing
// numbers give U+FFFD. For 66376 = 0x10348: 0x348 >> 10 = 0 gives D800, and DC00 + 0x348 gives
// DF48.
TEST_F(TextTest, CharacterReferences) {
    struct Case {
        const char16_t* text;
        const char16_t* decoded;
    };
    const Case cases[] = {
        {u"&amp;", u"&"},
        {u"&AMP;", u"&"},
        {u"&lt;&gt;", u"<>"},
        {u"&quot;&apos;", u"\"'"},
        {u"&nbsp;", u"\xA0"},
        {u"&#65;", u"A"},
        {u"&#x42;", u"B"},
        {u"&#X42;", u"B"},
        {u"&#65", u"A"},         // at the very end the ';' may be left out
        {u"&#65x", u"&#65x"},    // digits broken by another character
        {u"&#;", u"&#;"},
        {u"&#x;", u"&#x;"},
        {u"&foo;", u"&foo;"},    // an unknown name stays as written
        {u"&amp", u"&amp"},      // too short for its ';'
        {u"&am;", u"&am;"},
        {u"&#xD800;", u"\xFFFD"},
        {u"&#xDFFF;", u"\xFFFD"},
        {u"&#xFFFF;", u"\xFFFF"},
        {u"&#x1F600;", u"\xD83D\xDE00"},   // beyond U+FFFF: a surrogate pair
        {u"&#66376;", u"\xD800\xDF48"},
        {u"a&#x10FFFF;b", u"a\xDBFF\xDFFF" u"b"},
        {u"&#0;", u"\xFFFD"},
        {u"&#x110000;", u"\xFFFD"},
        {u"&#99999999999999999999;", u"\xFFFD"},
        {u"&#xFFFFFFFFFFFFFFFFFF", u"\xFFFD"},
        {u"a&lt;b", u"a<b"},
    };
    for (const Case& c : cases) {
        const std::u16string html = c.text;
        GmvHtmlTokenizer t(nullptr, html.data(), html.size(), false);
        // ASSERT ends the test at the first input that is not a single text token.
        ASSERT_EQ(t.NextToken(), uint32_t(GmvHtmlTokenizer::Token_Text));
        const char16_t* p;
        size_t n;
        ASSERT_TRUE(t.GetText(&p, &n));
        EXPECT_EQ(std::u16string(p, n), std::u16string(c.decoded)) << texttest::Show(c.text);
        EXPECT_EQ(t.NextToken(), uint32_t(GmvHtmlTokenizer::Token_Done));
    }
}

// With condensing on, each run of spaces, CR, LF, tab or "&nbsp;" becomes one space, including the
// runs at the start and end. With it off, "\r\n" is kept.
TEST_F(TextTest, CondenseWhite) {
    EXPECT_EQ(Tokens(u"  a \r\n\t b&nbsp;&nbsp;c ", true), u"\" a b c \".");
    EXPECT_EQ(Tokens(u"a\r\nb", false), u"\"a\r\nb\".");
    EXPECT_EQ(Tokens(u"a b", true), u"\"a b\".");
}

// A lone sign parses as 0. An empty string, trailing letters or a leading space fail. Integers out
// of range clamp to INT32_MAX or INT32_MIN.
TEST(GmvHtmlValues, Parsers) {
    struct IntCase {
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    const IntCase ints[] = {
        {u"12", true, 12},        {u"+2", true, 2},         {u"-7", true, -7},     {u"-", true, 0},
        {u"", false, 0},          {u"1a", false, 0},        {u" 1", false, 0},     {u"99999999999", true, INT32_MAX},
        {u"-99999999999", true, INT32_MIN},
    };
    for (const IntCase& c : ints) {
        int32_t v = 0;
        const std::u16string s = c.text;
        EXPECT_EQ(GmvHtmlParseInt(&v, s.data(), s.size()), c.ok) << texttest::Show(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << texttest::Show(c.text);
        }
    }
    struct FloatCase {
        const char16_t* text;
        bool ok;
        float value;
    };
    const FloatCase floats[] = {
        {u"1.25", true, 1.25f}, {u"1,25", true, 1.25f}, {u"-2", true, -2.0f}, {u"1.2.3", false, 0},
        {u"", true, 0.0f},      {u".5", true, 0.5f},    {u"1x", false, 0},
    };
    for (const FloatCase& c : floats) {
        // v starts at -1, so the empty string's success also shows that the parser wrote 0.
        float v = -1;
        const std::u16string s = c.text;
        EXPECT_EQ(GmvHtmlParseFloat(&v, s.data(), s.size()), c.ok) << texttest::Show(c.text);
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value);
        }
    }
    // Hex digits may be of either case; an empty string or a non-hex digit fails.
    uint32_t h = 0;
    EXPECT_TRUE(GmvHtmlParseHex(&h, u"fF0a", 4));
    EXPECT_EQ(h, 0xFF0Au);
    EXPECT_FALSE(GmvHtmlParseHex(&h, u"", 0));
    EXPECT_FALSE(GmvHtmlParseHex(&h, u"0g", 2));
}

TEST(GmvHtmlValues, CharacterClassesAndKeywords) {
    int spaces = 0;
    // All 65536 BMP values are counted, so any change to the set of space characters changes 24.
    for (uint32_t c = 0; c < 0x10000; ++c) spaces += GmvCharIsSpace(c);
    EXPECT_EQ(spaces, 24);
    EXPECT_TRUE(GmvCharIsSpace(0x3000));
    EXPECT_FALSE(GmvCharIsSpace(0x200C));
    for (uint32_t c : {0x41u, 0x7Au, 0x30u, 0xE9u, 0x3B1u, 0x4E00u, 0xAC00u, 0xD7A3u, 0x3042u, 0x0660u})
        EXPECT_TRUE(GmvCharIsAlnum(c)) << std::hex << c;
    for (uint32_t c : {0x20u, 0x2Du, 0x5Fu, 0x3000u, 0xD800u, 0x3001u, 0xFFFDu})
        EXPECT_FALSE(GmvCharIsAlnum(c)) << std::hex << c;

    // Lookup ignores case and needs the whole name: "FON", "FONTS" and "" all give null. The
    // second field of each entry is the Id that is compared.
    const GmvHtmlKeyword table[] = {{"A", 0, 0}, {"B", 1, 0}, {"BR", 2, 0}, {"FONT", 3, 0}};
    EXPECT_EQ(GmvHtmlFindKeyword(u"br", 2, table, 4)->Id, 2);
    EXPECT_EQ(GmvHtmlFindKeyword(u"Font", 4, table, 4)->Id, 3);
    EXPECT_EQ(GmvHtmlFindKeyword(u"FON", 3, table, 4), nullptr);
    EXPECT_EQ(GmvHtmlFindKeyword(u"FONTS", 5, table, 4), nullptr);
    EXPECT_EQ(GmvHtmlFindKeyword(u"", 0, table, 4), nullptr);
}

}  // namespace
