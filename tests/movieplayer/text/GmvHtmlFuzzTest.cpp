// Hostile htmlText: random markup, every truncation of real markup and bit flips, each in a
// buffer of exactly its own size, so that the sanitizers catch any read past the text.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "TextTestSupport.h"
#include "movieplayer/text/GmvTextHtmlImageInfo.h"
#include "movieplayer/text/GmvTextStyle.h"
#include "movieplayer/text/GmvTextStyleLookup.h"

namespace {

using texttest::TextTest;

// A style lookup that answers any non-empty name. Names whose first byte is odd get a display-none
// style, and the rest get a bold block style, so random tags exercise both hiding and block
// breaks.
class AnyStyle : public GmvTextStyleLookup {
public:
    AnyStyle() {
        none_.ParaFormat.SetDisplay(GmvTextParaFormat::Display_None);
        block_.ParaFormat.SetDisplay(GmvTextParaFormat::Display_Block);
        block_.CharFormat.SetBold(true);
    }
    const GmvTextStyle* FindStyle(StyleKind, const char* name, size_t length) const override {
        if (length == 0) return nullptr;
        return (name[0] & 1) ? &none_ : &block_;
    }

private:
    GmvTextStyle none_, block_;
};

// Fragments joined at random: well-formed tags, cut-off tags and attributes, huge numbers, broken
// entities, line endings and malformed UTF-8 bytes.
const char* const kPieces[] = {
    "<p>", "</p>", "<P ALIGN=\"center\">", "<li>", "</li>", "<b>", "</b>", "<i>", "</I>", "<u>", "</u>",
    "<font face=\"Arial\" size=\"+2\" color=\"#FF00FF\">", "</font>", "<font size=\"", "<font color=#12>",
    "<a href=\"x\">", "</a>", "<br>", "<br/>", "<sbr />", "<tab>", "<img src=\"s\" width=\"9\">", "<img",
    "<textformat tabstops=\"[1,2,", "<textformat leftmargin=\"99999999999999999999\">", "</textformat>",
    "<span class=\"c\">", "</span>", "<hide>", "</hide>", "<!--", "-->", "<!", "</", "<", ">", "/>", "/", "=",
    "\"", "'", "&", "&amp;", "&#", "&#x", "&#1234567890123456789012345", "&#xFFFFFFFFFFFFFFFF;", "&#55296;",
    "&nbsp;", "&lt", "text", " ", "  ", "\r\n", "\n", "\r", "\t", "\xEA\xB0\x80", "\xFF", "\xE0\x80",
    "99999999999999999999999999", "<p align=", "<font kerning=\"-1\">", "<font letterspacing=\"1e999\">",
};

// Parses UTF-16 text under a flags word: bit 1 supplies an image list, bits 2 and 4 set the two
// boolean arguments, and bit 8 supplies the style lookup. The result is written back as HTML and
// re-read through the 8-bit overload. The paragraph count may be at most the text length plus two.
void Feed16(const std::u16string& text, uint32_t flags) {
    // Exactly sized, no terminator: a read past the end is a sanitizer failure.
    std::unique_ptr<char16_t[]> buffer(new char16_t[text.size() ? text.size() : 1]);
    // Empty text still gets a one-element buffer, but the length passed to ParseHtml stays zero.
    std::copy(text.begin(), text.end(), buffer.get());
    AnyStyle styles;
    GmvTextHtmlImageList images;
    GmvStyledText doc;
    doc.ParseHtml(buffer.get(), text.size(), (flags & 1) ? &images : nullptr, (flags & 2) != 0, (flags & 4) != 0,
                  (flags & 8) ? &styles : nullptr);
    const std::string html = texttest::Html(doc);
    GmvStyledText again;
    again.ParseHtml(html.data(), html.size());
    // A failed ASSERT here returns only from Feed16, so the callers check HasFatalFailure
    // afterwards.
    ASSERT_LE(doc.GetParagraphCount(), text.size() + 2);
}

// The 8-bit counterpart of Feed16: no style lookup, and the written-back HTML is not re-read.
void Feed8(const std::string& text, uint32_t flags) {
    std::unique_ptr<char[]> buffer(new char[text.size() ? text.size() : 1]);
    std::copy(text.begin(), text.end(), buffer.get());
    GmvTextHtmlImageList images;
    GmvStyledText doc;
    doc.ParseHtml(buffer.get(), text.size(), (flags & 1) ? &images : nullptr, (flags & 2) != 0, (flags & 4) != 0);
    texttest::Html(doc);
}

// Zero-extends each byte through unsigned char, so 0xFF becomes U+00FF rather than a sign-extended
// value.
std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w += char16_t(c);
    return w;
}

TEST_F(TextTest, RandomMarkupNeverReadsPastTheText) {
    // The fixed seed makes failures reproducible. Each round joins up to 39 fragments and feeds
    // them as 8-bit text, then widened. The same generator also picks the flags.
    std::mt19937 rng(2026);
    for (int round = 0; round < 1500; ++round) {
        std::string html;
        for (size_t n = rng() % 40; n > 0; --n) html += kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
        Feed8(html, rng());
        std::u16string wide = Widen(html);
        // Some characters outside Latin-1, some NULs.
        for (char16_t& c : wide)
            if (rng() % 50 == 0) c = char16_t(rng());
        Feed16(wide, rng());
        // Stops at the first fatal failure from Feed16 instead of repeating it over the remaining
        // rounds.
        if (HasFatalFailure()) return;
    }
}

TEST_F(TextTest, EveryTruncationAndBitFlipOfRealMarkup) {
    const std::string samples[] = {
        "<textformat leading=\"2\" tabstops=\"[10, 20]\"><p align=\"center\"><font face=\"Gulim\" size=\"14\" "
        "color=\"#336699\" letterspacing=\"1.5\">Hello <b>bold</b> <a href=\"asfunction:f,&quot;x&quot;\">link</a>"
        "</font></p></textformat><li>item &#x41;&#66;&amp;</li><img src=\"img://a\" width=\"10\" align=\"left\">",
        "<p>one<br/>two<!-- comment <b> -->three</p><hide>gone</hide><span class='k'>&nbsp;x&lt;y</span>",
    };
    std::mt19937 rng(7);
    for (const std::string& s : samples) {
        const std::u16string w = Widen(s);
        // Every prefix length from 0 to the full text, in both widths. The flags equal the length,
        // so the flag combinations cycle.
        for (size_t n = 0; n <= w.size(); ++n) {
            Feed16(w.substr(0, n), uint32_t(n));
            Feed8(s.substr(0, n), uint32_t(n));
        }
        // 400 single-bit flips per sample for each width, hitting any of the 16 or 8 bits of one
        // character.
        for (int flip = 0; flip < 400; ++flip) {
            std::u16string f = w;
            f[rng() % f.size()] ^= char16_t(1u << (rng() % 16));
            Feed16(f, rng());
            std::string b = s;
            b[rng() % b.size()] ^= char(1u << (rng() % 8));
            Feed8(b, rng());
        }
        if (HasFatalFailure()) return;
    }
}

TEST_F(TextTest, LongRunsAndDeepNesting) {
    // 20000-digit numbers in a font size, a decimal and a hex entity, and tab stops.
    std::string digits(20000, '9');
    Feed8("<font size=\"" + digits + "\">&#" + digits + ";&#x" + digits + "</font><textformat tabstops=\"" + digits +
              "," + digits + "\">x",
          2);
    std::string deep;
    // 5000 levels of three nested tags, of which only 2000 are closed.
    for (int i = 0; i < 5000; ++i) deep += "<b><span><p>";
    deep += "x";
    for (int i = 0; i < 2000; ++i) deep += "</p>";
    Feed8(deep, 2);
    // Long runs that never close: 30000 '<', a 30000-letter tag name, an unterminated attribute of
    // ampersands, then ampersands ending in '#'.
    Feed8(std::string(30000, '<'), 2);
    Feed8("<" + std::string(30000, 'a'), 2);
    Feed8("<p a=\"" + std::string(30000, '&'), 2);
    std::string ampersands(30000, '&');
    ampersands += '#';
    Feed8(ampersands, 6);
}

}  // namespace
