// The TextField methods called by scripts on placed fields: the argument rules, the
// formats they read and apply, replaceText short and long, the style-sheet lock, line
// queries, removeTextField at both kinds of depth and getFontList.
#include "movieplayer/text/GmvTextField.h"

#include <string>

#include "FieldScriptTestSupport.h"
#include "movieplayer/font/GmvFontLib.h"
#include "movieplayer/font/GmvFontProvider.h"
#include "movieplayer/text/GmvTextEditor.h"

namespace textmethodstest {

// Adds no members to the field-script fixture; tf in scripts is the placed field and TraceText
// joins the traced lines with '|'.
class TextMethodsTest : public fieldtest::FieldScriptTest {};

TEST_F(TextMethodsTest, ArgumentRules) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"tf.text = 'abc'; tf.replaceText(2, 1, 'x'); trace(tf.text);", "abc"},
        {"tf.text = 'abc'; tf.replaceText(0, 0, 'ab'); trace(tf.text);", "ababc"},
        {"tf.text = 'abc'; tf.replaceText(1, 2, 'XYZ'); trace(tf.text);", "aXYZc"},
        {"tf.text = 'abc'; tf.replaceText(NaN, 2, 'x'); tf.replaceText(-1, 2, 'x'); tf.replaceText(0, 1); trace(tf.text);",
         "abc"},
        {"tf.text = 'abc'; tf.appendText('de'); tf.appendText(); trace(tf.text);", "abcde"},
        {"tf.text = 'a'; tf.appendHtml('<b>b</b>c'); trace(tf.text);", "abc"},
        {"trace(tf.getLineText(-1)); trace('[' + tf.getLineText(1000) + ']'); trace(tf.getLineOffset(NaN));"
         "trace(tf.getLineIndexOfChar(-2)); trace(tf.getLineLength()); trace(tf.getFirstCharInParagraph(-1));",
         "undefined|[]|-1|-1|undefined|-1"},
        {"tf.text = 'ab\\ncd'; trace(tf.getLineOffset(1) + ' ' + tf.getLineLength(0) + ' ' + tf.getLineIndexOfChar(4) +"
         "' ' + tf.getFirstCharInParagraph(4) + ' ' + tf.getLineText(1));",
         "3 3 1 3 cd"},
        {"tf.text = 'abc'; trace(tf.getCharBoundaries(3)); var r = tf.getCharBoundaries(0);"
         "trace((r.width > 0) + ' ' + (r.height > 0) + ' ' + (r instanceof flash.geom.Rectangle));",
         "null|true true true"},
        {"tf.text = 'abc'; var m = tf.getLineMetrics(0); trace(m.ascent > 0 && m.descent > 0 && m.height > 0);"
         "trace(m.width > 0); trace(typeof m.leading + ' ' + m.x); trace(tf.getLineMetrics(5)); trace(tf.getLineMetrics(-1));",
         "true|true|number 0|undefined|undefined"},
        {"tf.text = 'abc'; trace(tf.getCharIndexAtPoint(2, 3) + ' ' + tf.getLineIndexAtPoint(2, 3) + ' ' +"
         "tf.getCharIndexAtPoint(2) + ' ' + tf.getLineIndexAtPoint(500, 500));",
         "0 0 undefined -1"},
        {"trace(tf.getDepth());", "-16383"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PlayField(c.script)) << c.script;
        EXPECT_EQ(TraceText(), c.expected) << c.script;
    }
}

// A lone index sets one character, and a negative begin is moved up to 0, so (-3, 2) covers "ab".
// A range past the end or reversed, a NaN begin, a plain object instead of a TextFormat or a lone
// -1 change nothing.
TEST_F(TextMethodsTest, SetAndGetTextFormatRanges) {
    struct Case {
        const char* call;
        const char* bold;  // per character of "abcd"
    };
    const Case cases[] = {
        {"tf.setTextFormat(f)", "1111"},
        {"tf.setTextFormat(2, f)", "0010"},
        {"tf.setTextFormat(5, f)", "0000"},
        {"tf.setTextFormat(-3, 2, f)", "1100"},
        {"tf.setTextFormat(4, 2, f)", "0000"},
        {"tf.setTextFormat(NaN, 2, f)", "0000"},
        {"tf.setTextFormat(1, 3, {bold: true})", "0000"},
        {"tf.setTextFormat(-1, f)", "0000"},
    };
    for (const Case& c : cases) {
        std::string script = "tf.text = 'abcd'; var f = new TextFormat(); f.bold = true; " + std::string(c.call) +
                             "; var s = ''; for (var i = 0; i < 4; i++) s += tf.getTextFormat(i).bold ? '1' : '0';"
                             "trace(s);";
        ASSERT_TRUE(PlayField(script)) << c.call;
        EXPECT_EQ(TraceText(), c.bold) << c.call;
    }
    // A whole-text or NaN read over mixed formats gives bold null. A reversed range gives
    // undefined, and the size left unset reads 12.
    ASSERT_TRUE(PlayField("tf.text = 'abcd'; var f = new TextFormat(); f.bold = true; tf.setTextFormat(0, 2, f);"
                     "trace(tf.getTextFormat().bold); trace(tf.getTextFormat(NaN).bold); trace(tf.getTextFormat(0, 2).bold);"
                     "trace(tf.getTextFormat(3, 1)); trace(tf.getTextFormat(1).size);"));
    EXPECT_EQ(TraceText(), "null|null|true|undefined|12");
}

// A non-TextFormat argument leaves the earlier new-text format in place. The font it shows is the
// field's, and text set afterwards takes the format.
TEST_F(TextMethodsTest, NewTextFormatIsTheDefault) {
    ASSERT_TRUE(PlayField("var f = new TextFormat(); f.italic = true; f.size = 20; tf.setNewTextFormat(f); tf.setNewTextFormat(5);"
                     "var n = tf.getNewTextFormat(); trace(n.italic + ' ' + n.size + ' ' + n.font);"
                     "tf.text = 'x'; trace(tf.getTextFormat(0).italic);"));
    EXPECT_EQ(TraceText(), "true 20 DejaVu Sans|true");
}

// Text inserted at 0 takes the bold of the character it goes before. After the text is emptied the
// new text is plain.
TEST_F(TextMethodsTest, ReplaceTextTakesTheFormatsWhereItGoes) {
    GmvTextField* f = PlayField("tf.text = 'abc'; var b = new TextFormat(); b.bold = true; tf.setTextFormat(0, 1, b);"
                           "tf.replaceText(0, 0, 'XY'); trace(tf.getTextFormat(0, 2).bold + ' ' + tf.getTextFormat(2, 3).bold + ' ' +"
                           "tf.getTextFormat(3, 5).bold);"
                           "tf.text = ''; tf.replaceText(0, 0, 'new'); trace(tf.getTextFormat(0, 3).bold);");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "true true false|false");

    // 2000 characters go through the heap; the result is the same as two shorter calls.
    ASSERT_TRUE(PlayField("var s = ''; for (var i = 0; i < 2000; i++) s += String.fromCharCode(97 + i % 26);"
                     "tf.text = '<>'; tf.replaceText(1, 1, s); var t = tf.text;"
                     "tf.text = '<>'; tf.replaceText(1, 1, s.substr(1000)); tf.replaceText(1, 1, s.substr(0, 1000));"
                     "trace((t == tf.text) + ' ' + t.length + ' ' + t.charAt(0) + t.charAt(1) + t.charAt(2001));"));
    EXPECT_EQ(TraceText(), "true 2002 <a>");
}

TEST_F(TextMethodsTest, ReplaceSelAndTheClipboard) {
    GmvTextField* f = PlayField("tf.text = 'hello world';");
    ASSERT_TRUE(f);
    // Selects "hello" so replaceSel has a range to replace; the cursor ends after the 3 inserted
    // characters.
    f->SetSelection(0, 5);
    Run("tf.replaceSel('bye'); trace(tf.text);");
    EXPECT_EQ(TraceText(), "bye world");
    ASSERT_TRUE(f->GetEditor());
    EXPECT_EQ(f->GetEditor()->GetCursorPos(), 3u);

    swf::EditTextTag e = Field();
    e.readOnly = e.noSelect = true;
    // A read-only, unselectable field ignores replaceSel.
    ASSERT_TRUE(PlayField("tf.text = 'abc'; tf.replaceSel('x'); trace(tf.text);", 8, e));
    EXPECT_EQ(TraceText(), "abc");

    // The copy of "abc" is pasted at the end, then cutting index 0 drops the 'a'.
    ASSERT_TRUE(PlayField("tf.text = 'abcdef'; tf.copyToClipboard(false, 0, 3); tf.pasteFromClipboard(false, 6, 6);"
                     "tf.cutToClipboard(false, 0, 1); trace(tf.text);"));
    EXPECT_EQ(TraceText(), "bcdefabc");
}

TEST_F(TextMethodsTest, AStyleSheetBlocksTheEdits) {
    // With a style sheet set, every text and format edit below is ignored. The text keeps the
    // newline its paragraph tag added.
    ASSERT_TRUE(PlayField("tf.html = true; tf.htmlText = '<p>abc</p>'; tf.styleSheet = new TextField.StyleSheet();"
                     "var f = new TextFormat(); f.bold = true;"
                     "tf.replaceText(0, 1, 'x'); tf.appendText('d'); tf.appendHtml('e'); tf.setTextFormat(f);"
                     "tf.setNewTextFormat(f); tf.replaceSel('y');"
                     "trace(tf.text + '|' + tf.getTextFormat(0).bold + '|' + tf.getNewTextFormat().bold);"));
    EXPECT_EQ(TraceText(), "abc\n|false|false");
}

TEST_F(TextMethodsTest, RemoveTextFieldOnlyAboveTheTimelineDepths) {
    // At depth 1 removal is refused with a warning, and the field stays in the display list.
    GmvTextField* f = PlayField("tf.removeTextField(); trace(typeof tf);");
    ASSERT_TRUE(f);
    EXPECT_EQ(TraceText(), "object");
    EXPECT_NE(log->All().find("tf.removeMovieClip() failed - depth must be >= 0"), std::string::npos) << log->All();
    EXPECT_EQ(Root()->GetDisplayList().GetCharacterAtDepth(1), f);

    // The field removes itself while its own method runs.
    EXPECT_FALSE(PlayField("trace(tf.getDepth()); tf.removeTextField(); trace(typeof tf);", 8, Field(), 16390));
    EXPECT_EQ(TraceText(), "6|undefined");
    EXPECT_EQ(Root()->GetDisplayList().GetCharacterAtDepth(16390), nullptr);
}

TEST_F(TextMethodsTest, FontListHasEachNameOnce) {
    ASSERT_TRUE(PlayField("var l = TextField.getFontList(); var n = 0; for (var i = 0; i < l.length; i++)"
                     "if (l[i] == 'DejaVu Sans') n++; trace(n);"));
    EXPECT_EQ(TraceText(), "1");
}

// A system with a fixed list of faces and no fonts to give.
class ListingProvider : public GmvFontProvider {
public:
    GmvFont* CreateFont(const char*, uint32_t) override { return nullptr; }
    void ListFonts(GmvArrayStorage<GString>* names) override {
        for (const char* n : {"System Face", "LibFont", "DejaVu Sans"}) names->PushBack(GString(n));
    }
};

// The library movie holds two faces named LibFont, one bold, which are listed once. The order
// expected is the movie's font, then the library's, then the system's remaining name.
TEST_F(TextMethodsTest, FontListTakesTheMoviesFontsThenTheLibraryThenTheSystem) {
    swf::FontTag libFont;
    libFont.id = 1;
    libFont.name = "LibFont";
    swf::FontTag twin = libFont;
    twin.id = 2;
    twin.bold = true;
    opener->files["fonts.swf"] = loadtest::Build(MovieOf({swf::DefineFont2(libFont), swf::DefineFont2(twin), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> fontMovie = loader->LoadMovie("fonts.swf", 3);
    ASSERT_TRUE(fontMovie) << log->All();
    GCountedRef<GmvFontLib> lib = loadtest::Own(new GmvFontLib);
    lib->AddFontsFrom(fontMovie.Get(), false);
    GCountedRef<ListingProvider> provider = loadtest::Own(new ListingProvider);
    loader->AssignState(State_FontLib, lib.Get());
    loader->AssignState(State_FontProvider, provider.Get());
    ASSERT_TRUE(PlayField("trace(TextField.getFontList().join(','));"));
    EXPECT_EQ(TraceText(), "DejaVu Sans,LibFont,System Face");
}

// Called on a plain object, the prototype's methods do nothing and return undefined.
TEST_F(TextMethodsTest, MethodsNeedATextField) {
    ASSERT_TRUE(PlayField("var o = {f: TextField.prototype.getLineText, g: TextField.prototype.replaceText};"
                     "trace(o.f(0)); trace(o.g(0, 0, 'x'));"));
    EXPECT_EQ(TraceText(), "undefined|undefined");
}

// The only check is that 432 calls with odd arguments let the script run on to its last trace.
TEST_F(TextMethodsTest, RandomArgumentsIntoEveryMethod) {
    const char* const values[] = {"undefined", "null", "-1", "0", "3", "1e10", "NaN", "'abc'", "[1,2]",
                                  "new TextFormat()", "true", "-Infinity", "tf", "'clauseSegment'",
                                  "{textColor: 'none', underlineStyle: 7, backgroundColor: -1}"};
    const char* const methods[] = {"getDepth", "getTextFormat", "getNewTextFormat", "setTextFormat",
                                   "setNewTextFormat", "replaceSel", "replaceText", "appendText", "appendHtml",
                                   "copyToClipboard", "cutToClipboard", "pasteFromClipboard", "getCharBoundaries",
                                   "getCharIndexAtPoint", "getExactCharBoundaries", "getFirstCharInParagraph",
                                   "getLineIndexAtPoint", "getLineIndexOfChar", "getLineOffset", "getLineMetrics",
                                   "getLineText", "getLineLength", "getIMECompositionStringStyle",
                                   "setIMECompositionStringStyle"};
    const size_t methodCount = sizeof(methods) / sizeof(methods[0]);
    std::string script = "tf.text = 'one two\\nthree'; var r;";
    uint32_t seed = 5;
    // A linear congruential step from a fixed seed, so every run builds the same script. The upper
    // bits of the state pick one of the 15 values.
    auto pick = [&] {
        seed = seed * 1103515245u + 12345u;
        return values[(seed >> 16) % (sizeof(values) / sizeof(values[0]))];
    };
    // Each of the 24 methods comes up 6 times, called with three arguments, with one and with
    // none.
    for (size_t i = 0; i < methodCount * 6; ++i) {
        const char* m = methods[i % methodCount];
        script += std::string("r = tf.") + m + "(" + pick() + ", " + pick() + ", " + pick() + ");";
        script += std::string("r = tf.") + m + "(" + pick() + ");";
        script += std::string("r = tf.") + m + "();";
    }
    script += "trace('done');";
    ASSERT_TRUE(PlayField(script));
    EXPECT_EQ(TraceText(), "done");
}

}  // namespace textmethodstest
