// Composition styles set and read by scripts on a field and on the TextField prototype, and
// the styles a new composition of the field takes.
#include <string>

#include "FieldScriptTestSupport.h"
#include "movieplayer/text/GmvTextEditor.h"

namespace imestylestest {

// Adds no members to the field-script fixture; each test reaches the placed field from script as
// tf, and TraceText returns the traced lines joined by '|', as the two-line expectations below
// show.
class IMEStylesTest : public fieldtest::FieldScriptTest {};

// The four members of a style, "-" for those missing.
const char* const kShow =
    "function show(o) { if (o == undefined) return 'undefined'; var s = '';"
    "var m = ['underlineStyle', 'underlineColor', 'backgroundColor', 'textColor'];"
    "for (var i = 0; i < 4; i++) s += (i ? ' ' : '') + (o[m[i]] == undefined ? '-' : o[m[i]]); return s; }";

// Each case is a script run on a freshly played field with kShow put in front, and the traced
// output it must give.
TEST_F(IMEStylesTest, ScriptsSetAndReadStyles) {
    struct Case {
        const char* script;
        const char* expected;
    };
    // The first five cases read the defaults: phraseLengthAdj has no underline, backgroundColor 0
    // and textColor 16777215 (0xFFFFFF), and lowConfSegment has a single underline coloured 65280
    // (0x00FF00).
    const Case cases[] = {
        {"trace(show(tf.getIMECompositionStringStyle('compositionSegment')));", "dotted - - -"},
        {"trace(show(tf.getIMECompositionStringStyle('clauseSegment')));", "thick - - -"},
        {"trace(show(tf.getIMECompositionStringStyle('convertedSegment')));", "single - - -"},
        {"trace(show(tf.getIMECompositionStringStyle('phraseLengthAdj')));", "- - 0 16777215"},
        {"trace(show(tf.getIMECompositionStringStyle('lowConfSegment')));", "single 65280 - -"},
        // Names compare exactly.
        {"tf.setIMECompositionStringStyle('ClauseSegment', {underlineStyle: 'dotted'});"
         "trace(show(tf.getIMECompositionStringStyle('ClauseSegment')));"
         "trace(show(tf.getIMECompositionStringStyle('clauseSegment')));",
         "undefined|thick - - -"},
        {"tf.setIMECompositionStringStyle('clauseSegment', {underlineColor: 0x123456});"
         "trace(show(tf.getIMECompositionStringStyle('clauseSegment')));"
         "tf.setIMECompositionStringStyle('clauseSegment', {underlineColor: 'none'});"
         "trace(show(tf.getIMECompositionStringStyle('clauseSegment')));",
         "thick 1193046 - -|thick - - -"},
        // Not-a-number colours leave the colour; alpha is dropped on the way back.
        {"tf.setIMECompositionStringStyle('compositionSegment', {textColor: 'red', backgroundColor: 0x80112233,"
         "underlineColor: '0x10'}); trace(show(tf.getIMECompositionStringStyle('compositionSegment')));",
         "dotted 16 1122867 -"},
        {"tf.setIMECompositionStringStyle('phraseLengthAdj', {underlineStyle: 'ditheredSingle', textColor: 'none'});"
         "trace(show(tf.getIMECompositionStringStyle('phraseLengthAdj')));"
         "tf.setIMECompositionStringStyle('phraseLengthAdj', {underlineStyle: 'wavy'});"
         "trace(show(tf.getIMECompositionStringStyle('phraseLengthAdj')));",
         "ditheredSingle - 0 -|- - 0 -"},
        {"tf.setIMECompositionStringStyle('convertedSegment', 5); tf.setIMECompositionStringStyle();"
         "trace(show(tf.getIMECompositionStringStyle('convertedSegment'))); trace(show(tf.getIMECompositionStringStyle()));",
         "single - - -|undefined"},
        // Only fields and the TextField prototype have styles.
        {"var o = {g: TextField.prototype.getIMECompositionStringStyle, s: TextField.prototype.setIMECompositionStringStyle};"
         "o.s('clauseSegment', {underlineStyle: 'single'}); trace(show(o.g('clauseSegment')));",
         "undefined"},
    };
    // The script is streamed into each failure message so a failing case names itself.
    for (const Case& c : cases) {
        // ASSERT stops the loop at the first script that does not play, since TraceText would then
        // say nothing useful.
        ASSERT_TRUE(PlayField(std::string(kShow) + c.script)) << c.script;
        EXPECT_EQ(TraceText(), c.expected) << c.script;
    }
}

// tf has no styles of its own at first, so it reads the prototype's ditheredThick. Setting
// 'clauseSegment' with no style object still gives tf a set of its own, copied at that moment. The
// later change of the prototype to thick then shows only on the prototype.
TEST_F(IMEStylesTest, FieldsFollowThePrototypeUntilTheyHaveStylesOfTheirOwn) {
    GmvTextField* f = PlayField(
        std::string(kShow) +
        "TextField.prototype.setIMECompositionStringStyle('convertedSegment', {underlineStyle: 'ditheredThick'});"
        "trace(show(tf.getIMECompositionStringStyle('convertedSegment')));"
        "tf.setIMECompositionStringStyle('clauseSegment');"
        "TextField.prototype.setIMECompositionStringStyle('convertedSegment', {underlineStyle: 'thick'});"
        "trace(show(tf.getIMECompositionStringStyle('convertedSegment')));"
        "trace(show(TextField.prototype.getIMECompositionStringStyle('convertedSegment')));");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "ditheredThick - - -|ditheredThick - - -|thick - - -");
    // Null until the field has styles of its own, as g shows below, so a non-null result proves
    // the copy was made.
    const GmvTextCompositionStyles* own = f->GetCompositionStyles();
    ASSERT_TRUE(own);
    // The clause kind keeps its default thick underline, because the set call carried no style
    // object.
    EXPECT_EQ(own->Styles[GmvTextCompositionStyles::Kind_Clause].Flags, GmvTextHighlightRange::Underline_Thick);
}

// CreateCompositionString copies the styles into the new composition: the field's own when it has
// them, the prototype's otherwise.
TEST_F(IMEStylesTest, ANewCompositionTakesTheFieldsStyles) {
    GmvTextField* f = PlayField(
        "tf.setIMECompositionStringStyle('clauseSegment', {backgroundColor: 0x00FF00, underlineStyle: 'dotted'});"
        "TextField.prototype.setIMECompositionStringStyle('lowConfSegment', {textColor: 0x0000FF});");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->GetCompositionStyles());
    f->CreateCompositionString();
    GmvTextCompositionString* c = f->GetEditController()->GetComposition();
    ASSERT_TRUE(c);
    const GmvTextCompositionStyle& clause = c->GetStyles().Styles[GmvTextCompositionStyles::Kind_Clause];
    // The script's 0x00FF00 is stored with a full alpha byte, and setting it adds Flag_Background
    // to the dotted underline.
    EXPECT_EQ(clause.BackgroundColor, 0xFF00FF00u);
    EXPECT_EQ(clause.Flags, GmvTextHighlightRange::Underline_Dotted | GmvTextHighlightRange::Flag_Background);
    // The field's own styles were copied before the prototype changed.
    EXPECT_EQ(c->GetStyles().Styles[GmvTextCompositionStyles::Kind_LowConfidence].Flags & GmvTextHighlightRange::Flag_TextColor, 0);
    // Released before the next PlayField replaces the movie.
    f->ReleaseCompositionString();

    // A field without styles of its own takes the prototype's.
    GmvTextField* g = PlayField("TextField.prototype.setIMECompositionStringStyle('compositionSegment', {textColor: 0x0000FF});");
    ASSERT_TRUE(g);
    // Only the prototype was set, so g has no styles of its own.
    EXPECT_FALSE(g->GetCompositionStyles());
    g->CreateCompositionString();
    c = g->GetEditController()->GetComposition();
    ASSERT_TRUE(c);
    const GmvTextCompositionStyle& segment = c->GetStyles().Styles[GmvTextCompositionStyles::Kind_Composition];
    EXPECT_EQ(segment.TextColor, 0xFF0000FFu);
    // The composition kind keeps its dotted default underline and gains Flag_TextColor; 0x0000FF
    // is stored as 0xFF0000FF.
    EXPECT_EQ(segment.Flags, GmvTextHighlightRange::Underline_Dotted | GmvTextHighlightRange::Flag_TextColor);
    g->ReleaseCompositionString();
}

}  // namespace imestylestest
