// The TextField properties read and written by scripts on a placed field: units, keyword
// words, the extension members with the extensions on and off, scroll, maxChars, the blur
// bytes, shadowStyle and the style sheet.
#include "movieplayer/text/GmvTextField.h"

#include <string>

#include "FieldScriptTestSupport.h"
#include "movieplayer/text/GmvStyleSheetObject.h"
#include "movieplayer/text/GmvTextEditor.h"

namespace textpropertiestest {

// Adds nothing to fieldtest::FieldScriptTest. Field, PlayField and TraceText used below come from
// there, and TraceText joins a run's traces with '|'.
class TextPropertiesTest : public fieldtest::FieldScriptTest {};

TEST_F(TextPropertiesTest, StandardPropertiesReadAndWrite) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"tf.text = 'abc'; trace(tf.text + ' ' + tf.length);", "abc 3"},
        {"tf.html = true; tf.htmlText = '<b>x</b>y'; trace(tf.text + ' ' + tf.html);", "xy true"},
        {"tf.textColor = 0x1FF0000; trace(tf.textColor);", "16711680"},
        {"trace(tf.autoSize); tf.autoSize = true; trace(tf.autoSize); tf.autoSize = 'right'; trace(tf.autoSize);"
         "tf.autoSize = 'middle'; trace(tf.autoSize); tf.autoSize = false; trace(tf.autoSize);"
         "tf.autoSize = 'center'; tf.autoSize = 'none'; tf.autoSize = 'xyz'; trace(tf.autoSize);",
         "none|left|right|right|none|left"},
        {"tf.wordWrap = false; tf.multiline = false; trace(tf.wordWrap + ' ' + tf.multiline);", "false false"},
        {"trace(tf.border); tf.borderColor = 0xFF; tf.border = true; trace(tf.border + ' ' + tf.borderColor);",
         "false|true 255"},
        {"tf.backgroundColor = 0xFF0000; trace(tf.background + ' ' + tf.backgroundColor); tf.background = 1;"
         "trace(tf.background); tf.backgroundColor = 'junk'; trace(tf.backgroundColor);",
         "false 16711680|true|16711680"},
        {"trace(tf.variable); tf.variable = 'v'; trace(tf.variable); tf.variable = ''; trace(tf.variable);",
         "null|v|null"},
        {"tf.selectable = false; trace(tf.selectable); tf.embedFonts = true; trace(tf.embedFonts);", "false|true"},
        {"trace(tf.antiAliasType); tf.antiAliasType = 'advanced'; trace(tf.antiAliasType);"
         "tf.antiAliasType = 'odd'; trace(tf.antiAliasType); tf.antiAliasType = 'NORMAL'; trace(tf.antiAliasType);",
         "normal|advanced|advanced|advanced"},
        {"tf.hscroll = -5; trace(tf.hscroll + ' ' + tf.maxhscroll);", "0 0"},
        {"tf.text = 'a\\nb\\nc\\nd\\ne\\nf'; tf.scroll = 0; trace(tf.scroll); tf.scroll = 1; trace(tf.scroll);"
         "tf.scroll = 3; trace(tf.scroll + ' ' + tf.maxscroll + ' ' + tf.bottomScroll);",
         "1|1|3 5 4"},
        {"trace(tf.maxChars); tf.maxChars = -1; trace(tf.maxChars); tf.maxChars = 5; trace(tf.maxChars);"
         "tf.maxChars = null; trace(tf.maxChars); tf.maxChars = 0; trace(tf.maxChars);",
         "null|null|5|5|null"},
        {"tf.condenseWhite = true; tf.mouseWheelEnabled = false; tf.password = true;"
         "trace(tf.condenseWhite + ' ' + tf.mouseWheelEnabled + ' ' + tf.password);",
         "true false true"},
        {"trace(tf.type); tf.type = 'dynamic'; trace(tf.type); tf.type = 'input'; trace(tf.type);",
         "input|dynamic|input"},
        {"tf.textWidth = 5; trace(tf.textWidth == 5);", "false"},
    };
    // Every case plays a fresh field from the same definition, so no case sees state left by
    // another. The 8 is the version argument that TypeWordsAreCaseInsensitiveBeforeSwf7 varies.
    for (const Case& c : cases) {
        swf::EditTextTag e = Field();
        GmvTextField* f = PlayField(c.script, 8, e);
        // The script is streamed with each failure so it names the case that broke.
        ASSERT_TRUE(f) << c.script;
        EXPECT_EQ(TraceText(), c.expected) << c.script;
    }
}

// At version 6, 'INPUT' is taken as input. At version 7 it is ignored and 'dynamic' stays. Each
// PlayField starts its own trace, since the second run reads only "dynamic".
TEST_F(TextPropertiesTest, TypeWordsAreCaseInsensitiveBeforeSwf7) {
    const std::string script = "tf.type = 'dynamic'; tf.type = 'INPUT'; trace(tf.type);";
    swf::EditTextTag e = Field();
    ASSERT_TRUE(PlayField(script, 6, e));
    EXPECT_EQ(TraceText(), "input");
    ASSERT_TRUE(PlayField(script, 7, e));
    EXPECT_EQ(TraceText(), "dynamic");
}

// Without _global.gfxExtensions, shadowColor and blurX act as plain members that read back what
// was written, and numLines is undefined.
TEST_F(TextPropertiesTest, ExtensionMembersNeedTheExtensions) {
    GmvTextField* f = PlayField("tf.shadowColor = 5; trace(tf.shadowColor); tf.blurX = 2.5; trace(tf.blurX);"
                           "trace(tf.numLines);");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "5|2.5|undefined");
    // A BlurX of 0 in the view's filter shows the plain-member write never reached the text.
    EXPECT_EQ(f->GetView()->GetTextFilter().BlurX, 0);

    // With the extensions on, shadowColor 0x1123456 reads 1193046 (0x123456), so the top byte is
    // dropped. fontScaleFactor 0 is refused and 2 stays. add3dot traces undefined even after being
    // set. selectionBkgColor keeps its alpha: 0xFF00FF00 reads 4278255360.
    f = PlayField("_global.gfxExtensions = true; tf.text = 'one';"
             "tf.shadowColor = 0x1123456; trace(tf.shadowColor); trace(tf.numLines + ' ' + tf.caretIndex);"
             "trace(tf.verticalAutoSize); tf.verticalAutoSize = 'bottom'; trace(tf.verticalAutoSize);"
             "tf.verticalAlign = 'center'; trace(tf.verticalAlign); tf.textAutoSize = 'fit'; trace(tf.textAutoSize);"
             "tf.fontScaleFactor = 2; tf.fontScaleFactor = 0; trace(tf.fontScaleFactor);"
             "tf.fauxBold = true; tf.autoFit = false; trace(tf.fauxBold + ' ' + tf.autoFit);"
             "tf.noTranslate = true; trace(tf.noTranslate); tf.add3dot = true; trace(tf.add3dot);"
             "tf.selectionBkgColor = 0xFF00FF00; trace(tf.selectionBkgColor);"
             "trace(tf.selectionBeginIndex + ' ' + tf.selectionEndIndex);");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "1193046|1 0|none|bottom|center|fit|2|true false|true|undefined|4278255360|0 0");
    // Setting add3dot to true leaves the NoEllipsis option cleared in the view.
    EXPECT_FALSE(f->GetView()->GetOptions2() & GmvTextView::Option2_NoEllipsis);
    ASSERT_TRUE(f->GetEditor());
    // The selection colour is stored in the editor, so the field must have one.
    EXPECT_EQ(f->GetEditor()->GetSelectionColor(0), 0xFF00FF00u);
}

// Blur values are held in sixteenths of a pixel as bytes. 2.5 becomes 40, while 20 and -1 both end
// at 255, which reads back as 255/16 = 15.9375. shadowAngle 405 is kept as 450 and reads 45.
// shadowDistance 4 becomes 80 twips. shadowAlpha 0.5 becomes byte 127, reading 127/255.
TEST_F(TextPropertiesTest, BlurAndShadowBytes) {
    GmvTextField* f = PlayField("_global.gfxExtensions = true;"
                           "tf.blurX = 2.5; tf.blurY = 20; tf.blurStrength = -1;"
                           "trace(tf.blurX + ' ' + tf.blurY + ' ' + tf.blurStrength);"
                           "tf.shadowAngle = 405; tf.shadowDistance = 4; trace(tf.shadowAngle + ' ' + tf.shadowDistance);"
                           "tf.shadowAlpha = 0.5; tf.shadowQuality = 1; tf.shadowKnockOut = true;"
                           "trace(tf.shadowAlpha + ' ' + tf.shadowQuality + ' ' + tf.shadowKnockOut);");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "2.5 15.9375 15.9375|45 4|0.49803921568627 1 true");
    const GmvTextFilter& filter = f->GetView()->GetTextFilter();
    EXPECT_EQ(filter.BlurX, 40);
    EXPECT_EQ(filter.BlurY, 255);
    EXPECT_EQ(filter.BlurStrength, 255);
    EXPECT_EQ(filter.ShadowAngle, 450);
    EXPECT_EQ(filter.ShadowDistance, 80);
    EXPECT_EQ(filter.ShadowAlpha, 127);
    // The shadow alpha byte also lands in the top byte of ShadowColor.
    EXPECT_EQ(filter.ShadowColor >> 24, 127u);
    // No shadowStyle text was set, so the style flag stays off.
    EXPECT_FALSE(filter.FilterFlags & GmvTextFilter::Flag_ShadowStyle);
}

// The text is parsed into 2 shadow offsets and 1 text offset, with pixels turned into twips: {1,1}
// gives 20 and {2,2} gives 40. 's {5,5}' is refused because of the space, and the last valid text
// stays.
TEST_F(TextPropertiesTest, ShadowStyleRevertsToTheLastValidText) {
    GmvTextField* f = PlayField("_global.gfxExtensions = true; trace('[' + tf.shadowStyle + ']');"
                           "tf.shadowStyle = 's{1,1}s{2,2}t{0,0}'; trace(tf.shadowStyle);"
                           "tf.shadowStyle = 's {5,5}'; trace(tf.shadowStyle);");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "[]|s{1,1}s{2,2}t{0,0}|s{1,1}s{2,2}t{0,0}");
    const GmvTextShadowStyle* s = f->GetShadowStyle();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->ShadowCount, 2u);
    EXPECT_EQ(s->Shadows[0].X, 20);
    EXPECT_EQ(s->Shadows[1].Y, 40);
    ASSERT_EQ(s->TextCount, 1u);
    EXPECT_EQ(s->Texts[0].X, 0);
    EXPECT_TRUE(f->GetView()->GetTextFilter().FilterFlags & GmvTextFilter::Flag_ShadowStyle);

    struct Bad {
        const char* text;
    };
    // Each of these is rejected: a missing leading letter, a missing comma, an unclosed brace, a
    // number too long to fit, and an unknown letter.
    const Bad bad[] = {{"{1,1}"}, {"s{1 1}"}, {"s{1,1"}, {"s{123456789012345678901234,1}"}, {"x"}};
    for (const Bad& b : bad) {
        // Called directly rather than from a script, so each bad text is checked against the same
        // kept style.
        f->SetShadowStyleText(f->QueryEnvironment(), b.text);
        EXPECT_STREQ(f->GetShadowStyle()->StyleText.ToCStr(), "s{1,1}s{2,2}t{0,0}") << b.text;
        EXPECT_EQ(f->GetShadowStyle()->ShadowCount, 2u) << b.text;
    }
}

// The assigned sheet reads back as the same object, and htmlText returns the source as written.
// The closing </p> adds the trailing newline to tf.text. While a sheet is set, type 'input' is
// refused and 'dynamic' stays. Assigning 5 leaves styleSheet undefined.
TEST_F(TextPropertiesTest, StyleSheetPropertyStylesTheHtml) {
    GmvTextField* f = PlayField(R"(
        var ss = new TextField.StyleSheet();
        ss.parseCSS("p{color:#FF0000} .big{font-size:30}");
        tf.styleSheet = ss;
        trace(tf.styleSheet == ss);
        tf.html = true;
        tf.htmlText = "<p>red <span class='big'>big</span></p>";
        trace(tf.htmlText);
        trace(tf.text);
        tf.type = 'input';
        trace(tf.type);
        tf.styleSheet = 5;
        trace(tf.styleSheet);
    )");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "true|<p>red <span class='big'>big</span></p>|red big\n|dynamic|undefined");
    const GmvTextCharFormat* cf = nullptr;
    // Index 5 is the 'i' of "big", inside the span with class big.
    f->GetView()->GetDocument()->GetFormatsAt(5, &cf, nullptr);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->GetColor() & 0xFFFFFFu, 0xFF0000u);
    // font-size 30 is kept in twips: 30 × 20 = 600.
    EXPECT_EQ(cf->GetFontSize(), 600);
}

// At version 6, topmostLevel behaves like an ordinary member, and tf.TEXT traces an empty string
// rather than undefined.
TEST_F(TextPropertiesTest, FiltersAndOrdinaryNames) {
    GmvTextField* f = PlayField("tf.topmostLevel = 3; trace(tf.topmostLevel); tf.myOwn = 'x'; trace(tf.myOwn);"
                           "trace(tf.TEXT);", 6);
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "3|x|");
}

// With the extensions off, neither write changes the root's topmost list or the field's flags.
// Once they are on, the field joins the topmost list and stops reading its bound variable v on
// ticks. Turning both off undoes this, and the next tick picks up "held".
TEST_F(TextPropertiesTest, TopmostLevelAndNoAdvanceWithTheExtensionsOn) {
    GmvTextField* f = PlayField("tf.variable = 'v'; tf.topmostLevel = true; tf.noAdvance = true;");
    ASSERT_TRUE(f);
    EXPECT_EQ(root->topmost.GetSize(), 0u) << "the switch is off";
    EXPECT_FALSE(f->HasFlag(GmvScriptCharacter::Flag_NoAdvance));
    Run("_global.gfxExtensions = true; tf.topmostLevel = true; tf.noAdvance = true; v = 'held';");
    ASSERT_EQ(root->topmost.GetSize(), 1u);
    EXPECT_EQ(root->topmost[0], f);
    EXPECT_TRUE(f->HasStateFlag(GmvCharacter::State_Topmost));
    Tick(1.0f / 12);
    EXPECT_STREQ(f->GetText(false).ToCStr(), "") << "a field that does not advance leaves its variable unread";
    Run("tf.noAdvance = false; tf.topmostLevel = false;");
    EXPECT_EQ(root->topmost.GetSize(), 0u);
    Tick(1.0f / 12);
    EXPECT_STREQ(f->GetText(false).ToCStr(), "held");
}

// Reading filters gives undefined and logs an error. Writing an array applies its BlurFilter and
// skips the 5 and the {}: 2.5 becomes BlurX 40 and 4 becomes BlurY 64, both in sixteenths. The
// later 'none' string leaves that blur in place.
TEST_F(TextPropertiesTest, FiltersAreWrittenNotRead) {
    GmvTextField* f = PlayField("trace(tf.filters);"
                                "tf.filters = [5, new flash.filters.BlurFilter(2.5, 4, 1), {}];"
                                "tf.filters = 'none';");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "undefined");
    EXPECT_NE(log->All().find("Error: Retrieval of the TextField.filters property is not implemented."),
              std::string::npos)
        << log->All();
    const GmvTextFilter& filter = f->GetView()->GetTextFilter();
    EXPECT_EQ(filter.BlurX, 40);
    EXPECT_EQ(filter.BlurY, 64);
}

}  // namespace textpropertiestest
