// The default word-wrapping handler of a translator: East Asian breaks with and without the
// kinsoku and Korean rules, hyphenation after a vowel, mode 0, and the layout's request
// handed to the hook in pixels.
#include "movieplayer/text/GmvTextTranslation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movieplayer/load/GmvTextTranslatorBase.h"
#include "movieplayer/text/GmvTextView.h"

namespace wraptest {

// Widths of a line whose characters are all `each` pixels wide.
std::vector<float> EvenWidths(size_t n, float each) {
    std::vector<float> w(n);
    for (size_t i = 0; i < n; ++i) w[i] = each * float(i + 1);
    return w;
}

struct EastAsianCase {
    const char* name;
    std::u16string text;
    uint32_t lineLength;
    uint32_t mode;
    int32_t expected;  // break relative to the line start
};

TEST(DefaultWordWrap, EastAsianBreaks) {
    const EastAsianCase cases[] = {
        // Japanese: the full stop may not begin a line, so the kana before it goes along.
        {"ja kinsoku", u"\u3042\u3044\u3046\u3048\u304A\u3002\u304B", 6, 0x3, 4},
        {"ja plain", u"\u3042\u3044\u3046\u3048\u304A\u3002\u304B", 6, 0x1, 5},
        // An opening bracket may not end a line.
        {"ja bracket", u"\u6F22\u5B57\u300C\u6F22\u5B57", 4, 0x3, 2},
        {"ja bracket plain", u"\u6F22\u5B57\u300C\u6F22\u5B57", 4, 0x1, 3},
        // Chinese with a full-width comma.
        {"zh kinsoku", u"\u4E2D\u6587\u5B57\uFF0C\u6D4B", 4, 0x3, 2},
        {"zh plain", u"\u4E2D\u6587\u5B57\uFF0C\u6D4B", 4, 0x1, 3},
        // Korean words wrap whole at the blank; without the rule syllables break anywhere.
        {"ko words", u"\uAC00\uB098 \uB2E4\uB77C\uB9C8\uBC14", 6, 0x5, 3},
        {"ko plain", u"\uAC00\uB098 \uB2E4\uB77C\uB9C8\uBC14", 6, 0x1, 5},
        // A syllable next to a Han ideograph may still break.
        {"ko han", u"\uAC00\uB098\uB2E4\u6F22\uB77C\uB9C8", 6, 0x5, 4},
        // Trailing blanks: the break goes after them.
        {"blanks", u"\u6F22\u5B57  \u6F22", 4, 0x1, 4},
        {"one character", u"\u6F22\u5B57", 1, 0x3, 0},
        {"latin only", u"abcdef", 4, 0x1, 3},
    };
    for (const EastAsianCase& c : cases) {
        GmvLineBreakRecord r;
        r.Text = c.text.data();
        r.TextLength = uint32_t(c.text.size());
        r.LineLength = c.lineLength;
        r.BreakPosition = int32_t(c.lineLength);
        EXPECT_TRUE(GmvTextTranslation::AdjustLineBreak(c.mode, &r)) << c.name;
        EXPECT_EQ(r.BreakPosition, c.expected) << c.name;
        EXPECT_EQ(r.AddHyphen, 0) << c.name;
    }
}

TEST(DefaultWordWrap, KinsokuNeedsItsModeBit) {
    EXPECT_TRUE(GmvTextTranslation::KinsokuForbids(0x2, 0x3002, 1));
    EXPECT_FALSE(GmvTextTranslation::KinsokuForbids(0x2, 0x3002, 2));
    EXPECT_FALSE(GmvTextTranslation::KinsokuForbids(0x1, 0x3002, 1));
    EXPECT_TRUE(GmvTextTranslation::KinsokuForbids(0x2, '"', 1));
    EXPECT_TRUE(GmvTextTranslation::KinsokuForbids(0x2, '"', 2));
    EXPECT_FALSE(GmvTextTranslation::KinsokuForbids(0x2, 'a', 3));
    EXPECT_FALSE(GmvTextTranslation::KinsokuForbids(0x2, 0xFFFF, 3));
    const char16_t text[] = u"a \n b";
    EXPECT_EQ(GmvTextTranslation::SkipSpacesBackward(text, 3), 0);
    EXPECT_EQ(GmvTextTranslation::SkipSpacesBackward(text + 1, 2), -1);
}

TEST(DefaultWordWrap, VowelHyphenation) {
    struct Case {
        const char* name;
        std::u16string text;
        int32_t proposed;
        float available;
        int32_t expected;  // -1: declined
    };
    const Case cases[] = {
        // e x t r a o r d i | n a ...: "extraordi" and a hyphen fit in 100 px.
        {"long word", u"extraordinarily", 15, 100, 9},
        {"upper case", u"EXTRAORDINARILY", 15, 100, 9},
        // Equal is not enough: 10 x 9 + 5 = 95 must stay below the width.
        {"strictly", u"extraordinarily", 15, 95, 6},
        // After a blank only the word after it is tried.
        {"after blank", u"go extraordinarily", 3, 100, 9},
        {"blank and no vowel", u"ai xxxxxxxx", 3, 200, -1},
        {"nothing fits", u"extraordinarily", 15, 5, -1},
        {"no proposal", u"extraordinarily", 0, 100, -1},
    };
    for (const Case& c : cases) {
        const std::vector<float> widths = EvenWidths(c.text.size(), 10);
        GmvLineBreakRecord r;
        r.Text = c.text.data();
        r.TextLength = uint32_t(c.text.size());
        r.Widths = widths.data();
        r.LineLength = uint32_t(c.text.size());
        r.AvailableWidth = c.available;
        r.HyphenWidth = 5;
        r.BreakPosition = c.proposed;
        const bool changed = GmvTextTranslation::AdjustLineBreak(0x8, &r);
        EXPECT_EQ(changed, c.expected >= 0) << c.name;
        EXPECT_EQ(r.BreakPosition, c.expected >= 0 ? c.expected : c.proposed) << c.name;
        EXPECT_EQ(r.AddHyphen, c.expected >= 0 ? 1 : 0) << c.name;
    }
}

TEST(DefaultWordWrap, ModeZeroKeepsTheLayoutsBreak) {
    const std::u16string text = u"\u6F22\u5B57\u3002 extraordinarily";
    const std::vector<float> widths = EvenWidths(text.size(), 10);
    GmvLineBreakRecord r;
    r.Text = text.data();
    r.TextLength = uint32_t(text.size());
    r.Widths = widths.data();
    r.LineLength = uint32_t(text.size());
    r.AvailableWidth = 1000;
    r.BreakPosition = 4;
    EXPECT_FALSE(GmvTextTranslation::AdjustLineBreak(0, &r));
    EXPECT_EQ(r.BreakPosition, 4);
    GmvTextTranslatorBase game;  // the game keeps mode 0
    EXPECT_EQ(game.GetOption(), 0u);
    EXPECT_FALSE(game.AdjustLineBreak(&r));
    EXPECT_EQ(r.BreakPosition, 4);
}

TEST(DefaultWordWrap, ForwardingHandsPixelsAndLeavesThePositions) {
    // A paragraph whose second line starts at 3: "go " then the long word, 200 twips a
    // character.
    const std::u16string text = u"go extraordinarily";
    std::vector<float> positions;
    for (size_t i = 0; i <= 15; ++i) positions.push_back(float(200 * i));
    const std::vector<float> before = positions;
    GmvTextWrapRequest request;
    request.Text = text.data();
    request.TextLength = text.size();
    request.Positions = positions.data();
    request.PositionEntries = positions.size();
    request.LineStart = 3;
    request.PositionCount = 18;
    request.AvailableWidth = 2000;  // 100 px
    request.LineWidth = 3000;
    request.HyphenWidth = 100;  // 5 px
    request.BreakPosition = 18;

    GmvTextTranslatorBase translator;
    EXPECT_FALSE(GmvTextTranslation::ForwardWrapRequest(&translator, &request));
    EXPECT_EQ(positions, before);
    EXPECT_EQ(request.BreakPosition, 18u);
    EXPECT_FALSE(request.UseHyphen);

    translator.SetOption(GmvTextTranslation::Wrap_VowelHyphen);
    EXPECT_TRUE(GmvTextTranslation::ForwardWrapRequest(&translator, &request));
    EXPECT_EQ(positions, before);
    EXPECT_EQ(request.BreakPosition, 3u + 9u);  // "extraordi" and a hyphen
    EXPECT_TRUE(request.UseHyphen);

    EXPECT_FALSE(GmvTextTranslation::ForwardWrapRequest(nullptr, &request));
    GmvTextWrapRequest empty;
    EXPECT_FALSE(GmvTextTranslation::ForwardWrapRequest(&translator, &empty));
}

}  // namespace wraptest
