// The TextFormat class run from compiled scripts: members, their clamps into the formats,
// the constructor's arguments, the format rewrites and getTextExtent.
#include "movieplayer/text/GASTextFormatObject.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace textformattest {

using scripttest::InterpreterTest;

// Fixture that runs scripts in a fresh movie and reaches into the native TextFormat objects they
// create, so each test can compare what a script reads back with what the underlying character and
// paragraph formats hold.
class TextFormatTest : public InterpreterTest {
protected:
    // Returns the global's object as a TextFormat only when its object type matches; a missing
    // global or any other object gives null, which the tests guard with ASSERT_NE before use.
    GASTextFormatObject* FormatOf(const char* name) {
        GASScriptValue v = Global(name);
        GASScriptObject* o = v.GetObjectRaw();
        return o && o->GetObjectType() == GASTextFormatObject::kObjectType ? static_cast<GASTextFormatObject*>(o)
                                                                             : nullptr;
    }
};

TEST_F(TextFormatTest, ConstructorSetsTheGivenMembersOnly) {
    RunScript(R"(
        _global.tf = new TextFormat("Arial", 14);
        trace(tf.font + ' ' + tf.size + ' ' + tf.color + ' ' + tf.bold + ' ' + tf.align + ' ' + tf.tabStops);
        trace(tf.letterSpacing + ' ' + tf.kerning + ' ' + tf.alpha);
        trace(tf instanceof TextFormat);
        var all = new TextFormat("A", 10, 0xFF00FF, true, false, true, "http://x", "_blank", "center", 1, 2, 3, 4);
        trace(all.color + ' ' + all.bold + ' ' + all.italic + ' ' + all.underline + ' ' + all.url + ' ' + all.target);
        trace(all.align + ' ' + all.leftMargin + ' ' + all.rightMargin + ' ' + all.indent + ' ' + all.leading);
    )");
    // Members the constructor was not given read back as null; letterSpacing and kerning print
    // null but alpha prints undefined, because alpha is not a member in SWF 8 without the
    // extensions. 0xFF00FF prints in decimal as 16711935.
    EXPECT_EQ(TraceText(), "Arial 14 null null null null|null null undefined|true|16711935 true false true http://x _blank|"
                           "center 1 2 3 4");
    GASTextFormatObject* tf = FormatOf("tf");
    ASSERT_NE(tf, nullptr);
    EXPECT_STREQ(tf->GetCharFormat().GetFontName().ToCStr(), "Arial");
    // Sizes are stored in twips, twenty per point, so size 14 becomes 280.
    EXPECT_EQ(tf->GetCharFormat().GetFontSize(), 280);
    // Masking out SingleFontName compares only the present bits, proving the constructor marks
    // exactly the font name and size as set.
    EXPECT_EQ(tf->GetCharFormat().GetPresentMask() & ~GmvTextCharFormat::SingleFontName,
              GmvTextCharFormat::Present_FontName | GmvTextCharFormat::Present_FontSize);
}

TEST_F(TextFormatTest, MembersKeepTheNumberTheFormatTheClamp) {
    struct Case {
        const char* member;
        const char* value;
        const char* readBack;
        // What the format holds afterwards, read by the check below.
        int expected;
    };
    // Each case sets size 12 first, writes one member, then checks both the script read-back and
    // the clamped value in the format. The member keeps the number as written, truncated ('30'
    // reads 30, 15.9 reads 15), while the format clamps: 200 points to 2540 twips, indent to -720,
    // leading and leftMargin to 720, blockIndent to 0, letterSpacing to -14400, that is -720
    // points.
    const Case cases[] = {
        {"size", "200", "200", 127 * 20},
        {"size", "-3", "-3", 12 * 20},  // unchanged from the previous 12
        {"indent", "-1000", "-1000", -720},
        {"indent", "15.9", "15", 15},
        {"leading", "900", "900", 720},
        {"blockIndent", "-5", "-5", 0},
        {"leftMargin", "1000", "1000", 720},
        {"rightMargin", "'30'", "30", 30},
        {"letterSpacing", "-800", "-800", -720 * 20},
        {"color", "0x1FF8040", "33521728", 0xFF8040},
    };
    for (const Case& c : cases) {
        // A fresh movie per case so nothing set by the previous case carries over.
        MakeScriptMovie(8);
        RunScript(std::string("_global.tf = new TextFormat(); tf.size = 12; tf.") + c.member + " = " + c.value +
                  "; trace(tf." + c.member + ");");
        EXPECT_EQ(TraceText(), c.readBack) << c.member << "=" << c.value;
        GASTextFormatObject* tf = FormatOf("tf");
        ASSERT_NE(tf, nullptr);
        const GmvTextCharFormat& cf = tf->GetCharFormat();
        const GmvTextParaFormat& pf = tf->GetParaFormat();
        const std::string m = c.member;
        int got = 0;
        // Picks the getter that matches the member; the color mask compares only the RGB part,
        // since the script member kept all bits of 0x1FF8040.
        if (m == "size") got = cf.GetFontSize();
        else if (m == "indent") got = pf.GetIndent();
        else if (m == "leading") got = pf.GetLeading();
        else if (m == "blockIndent") got = pf.GetBlockIndent();
        else if (m == "leftMargin") got = pf.GetLeftMargin();
        else if (m == "rightMargin") got = pf.GetRightMargin();
        else if (m == "letterSpacing") got = cf.GetLetterSpacing();
        else if (m == "color") got = int(cf.GetColor() & 0xFFFFFF);
        EXPECT_EQ(got, c.expected) << c.member << "=" << c.value;
    }
}

TEST_F(TextFormatTest, KeywordsNullsAndVersions) {
    RunScript(R"(
        _global.tf = new TextFormat();
        tf.align = "right"; trace(tf.align);
        tf.align = "middle"; trace(tf.align);
        tf.color = 5; tf.color = undefined; trace(tf.color);
        tf.bold = 1; trace(tf.bold);
        tf.bold = null; trace(tf.bold);
        tf.other = 3; trace(tf.other);
    )");
    // "middle" is no alignment keyword, so align reads null; undefined and null clear color and
    // bold, while 1 converts to true. A name that is not a format member is kept as an ordinary
    // property.
    EXPECT_EQ(TraceText(), "right|null|null|true|null|3");
    GASTextFormatObject* tf = FormatOf("tf");
    ASSERT_NE(tf, nullptr);
    // Clearing from script drops the present bits too, not just the values.
    EXPECT_FALSE(tf->GetParaFormat().IsPresent(GmvTextParaFormat::Present_Align));
    EXPECT_FALSE(tf->GetCharFormat().IsPresent(GmvTextCharFormat::Present_Color | GmvTextCharFormat::Present_Bold));

    // Before SWF 8 letterSpacing and kerning are plain members; alpha needs the extensions.
    MakeScriptMovie(7);
    // Under SWF 7 the three names are stored as ordinary properties, so they read back unchanged
    // while the character format stays empty.
    RunScript("_global.tf = new TextFormat(); tf.letterSpacing = 2; tf.kerning = 1; tf.alpha = 50;"
              "trace(tf.letterSpacing + ' ' + tf.kerning + ' ' + tf.alpha);");
    EXPECT_EQ(TraceText(), "2 1 50");
    tf = FormatOf("tf");
    EXPECT_EQ(tf->GetCharFormat().GetPresentMask(), 0);

    MakeScriptMovie(8);
    RunScript("_global.gfxExtensions = true; _global.tf = new TextFormat(); tf.alpha = 150; trace(tf.alpha);"
              "_global.tf2 = new TextFormat(); tf2.alpha = 50;");
    EXPECT_EQ(TraceText(), "150");
    // The member keeps 150 as written, but the format clamps alpha to its 255 maximum.
    EXPECT_EQ(FormatOf("tf")->GetCharFormat().GetAlpha(), 255);
    EXPECT_EQ(FormatOf("tf2")->GetCharFormat().GetAlpha(), 127);  // trunc(50 x 255 / 100)
    // A value inside the range also sets the Alpha present bit.
    EXPECT_TRUE(FormatOf("tf2")->GetCharFormat().IsPresent(GmvTextCharFormat::Present_Alpha));
}

TEST_F(TextFormatTest, TabStopsAreWrittenBack) {
    RunScript(R"(
        _global.tf = new TextFormat();
        var stops = [10.7, 20.2, -1, "x"];
        tf.tabStops = stops;
        trace(stops.join(','));
        trace(tf.tabStops == stops);
        tf.tabStops = "12";
        trace(tf.tabStops);
    )");
    // Assigning an array converts its elements in place: 10.7 and 20.2 truncate, -1 wraps to
    // 4294967295 as an unsigned stop and "x" becomes 0. The member stays the same array, so ==
    // holds; a string is stored as given and reads back as 12.
    EXPECT_EQ(TraceText(), "10,20,4294967295,0|true|12");
    GASTextFormatObject* tf = FormatOf("tf");
    size_t count = 0;
    const uint32_t* stops = tf->GetParaFormat().GetTabStops(&count);
    // The four stops written from the array remain after the string assignment, so that assignment
    // did not replace them.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(stops[0], 10u);
    EXPECT_EQ(stops[1], 20u);
    EXPECT_EQ(stops[2], 0xFFFFFFFFu);
}

TEST_F(TextFormatTest, FormatRewritesTheMembers) {
    RunScript("_global.tf = new TextFormat();");
    GASTextFormatObject* tf = FormatOf("tf");
    ASSERT_NE(tf, nullptr);
    GmvTextCharFormat cf;
    cf.SetFontName("Verdana");
    cf.SetFontSize(11.5f);
    cf.SetBold(true);
    cf.SetColor(0x102030);
    cf.SetUrl("u");
    GmvTextParaFormat pf;
    pf.SetAlignment(GmvTextParaFormat::Align_Justify);
    pf.SetLeftMargin(7);
    const uint32_t stops[] = {40, 80};
    pf.SetTabStops(stops, 2);
    // Writing native formats into the object rewrites its script members, so the next script sees
    // them without any setter called from script.
    tf->SetCharFormat(Env(), cf);
    tf->SetParaFormat(Env(), pf);
    RunScript("trace([tf.font, tf.size, tf.bold, tf.italic, tf.color, tf.url, tf.align, tf.leftMargin, tf.indent,"
              "tf.tabStops.length, tf.tabStops[1]].join('|'));");
    // Unset members such as italic and indent read null, the fractional size survives as 11.5, and
    // 0x102030 prints as 1056816.
    EXPECT_EQ(TraceText(), "Verdana|11.5|true|null|1056816|u|justify|7|null|2|80");
}

TEST_F(TextFormatTest, GetTextExtentChecksThisAndAddsTheGutter) {
    // A detached call through a plain object fails the this check and returns undefined, as does a
    // call without text. Width and height carry a gutter of 4 over the text extent, also when a
    // width of 10 forces wrapping; at 20 points 20 x 960 / 1024 = 18.75 gives ascent 18 and 20 x
    // 64 / 1024 = 1.25 gives descent 1.
    RunScript(R"(
        var o = {f: TextFormat.prototype.getTextExtent};
        trace(o.f("abc"));
        var tf = new TextFormat("Nowhere", 20);
        trace(tf.getTextExtent());
        var e = tf.getTextExtent("Hello");
        trace((e.textFieldWidth - e.width) + ' ' + (e.textFieldHeight - e.height) + ' ' + e.ascent + ' ' + e.descent);
        var w = tf.getTextExtent("a few words to wrap", 10);
        trace(w.textFieldWidth - w.width);
    )");
    // Without a font the ascent is 960 and the descent 64 of 1024 units at 20 points.
    EXPECT_EQ(TraceText(), "undefined|undefined|4 4 18 1|4");
    // The detached call leaves this message in the log.
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of TextFormat class."));
}

// Fuzz of every member setter, getTextExtent and the constructor with mixed values such as NaN,
// 1e300, arrays and nested TextFormats; it checks only that the script runs to its end.
TEST_F(TextFormatTest, RandomArgumentsIntoEveryMethod) {
    const char* const values[] = {"undefined", "null", "-1", "0", "1e300", "NaN", "'abc'", "[1,'x',null]",
                                  "{}", "true", "new TextFormat()", "-Infinity"};
    std::string script = "var tf = new TextFormat(); var r;";
    uint32_t seed = 7;
    auto pick = [&] {
        // A fixed-seed linear congruential step repeats the same picks on every run; bits from 16
        // up choose the value because the low bits of such a generator cycle over short periods.
        seed = seed * 1103515245u + 12345u;
        return values[(seed >> 16) % (sizeof(values) / sizeof(values[0]))];
    };
    const char* const members[] = {"align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic",
                                   "leading", "leftMargin", "rightMargin", "size", "tabStops", "target",
                                   "underline", "url", "kerning", "letterSpacing", "alpha"};
    // Sixty rounds go through the nineteen members three times and three more (60 = 3 x 19 + 3).
    for (int i = 0; i < 60; ++i) {
        script += std::string("tf.") + members[i % (sizeof(members) / sizeof(members[0]))] + " = " + pick() + ";";
        script += std::string("r = tf.getTextExtent(") + pick() + ", " + pick() + ");";
        script += std::string("r = new TextFormat(") + pick() + ", " + pick() + ", " + pick() + ", " + pick() + ");";
    }
    script += "trace('done');";
    RunScript(script);
    EXPECT_EQ(TraceText(), "done");
}

}  // namespace textformattest
