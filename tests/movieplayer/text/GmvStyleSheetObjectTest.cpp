// The StyleSheet class run from compiled scripts: parsing, reading styles back, setStyle,
// transform into a TextFormat, and loads with their byte-order marks.
#include "movieplayer/text/GmvStyleSheetObject.h"

#include <gtest/gtest.h>

#include "FieldScriptTestSupport.h"
#include "movieplayer/support/ScriptTestCore.h"
#include "movieplayer/text/GASTextFormatObject.h"

namespace stylesheettest {

using scripttest::InterpreterTest;

// Fixture for the StyleSheet scripts. Run prefixes each script with an alias so it can write new
// StyleSheet(). SheetOf returns the native sheet behind a global. It checks GetObjectType before
// the static_cast, so a global holding any other value or object gives nullptr rather than a wrong
// pointer.
class StyleSheetTest : public InterpreterTest {
protected:
    void Run(const std::string& source) { RunScript("var StyleSheet = TextField.StyleSheet;\n" + source); }
    GmvStyleSheetObject* SheetOf(const char* name) {
        GASScriptValue v = Global(name);
        GASScriptObject* o = v.GetObjectRaw();
        return o && o->GetObjectType() == GmvStyleSheetObject::kObjectType ? static_cast<GmvStyleSheetObject*>(o)
                                                                             : nullptr;
    }
};

// The traces, joined by '|', show these rules. Colors read back in upper case, and "18px" reads
// back as 18. An unset property is undefined. A class selector keeps its dot, so "title" finds
// nothing. Names are read back in camelCase. A text with a malformed rule after a good one returns
// false, yet the good rule q is still kept. parseCSS() and getStyle() with no argument give false
// and null. clear leaves no names.
TEST_F(StyleSheetTest, ParseAndReadBack) {
    Run(R"(
        var ss = new StyleSheet();
        trace(ss.parseCSS(".title{color:#ff00aa;font-size:18px;font-weight:bold} p{text-align:justify;margin-left:4}"));
        var t = ss.getStyle(".title");
        trace(t.color + ' ' + t.fontSize + ' ' + t.fontWeight + ' ' + t.fontStyle);
        trace(ss.getStyle("title"));
        var p = ss.getStyle("p");
        var names = [];
        for (var k in p) names.push(k + '=' + p[k]);
        names.sort();
        trace(names.join(','));
        var all = ss.getStyleNames();
        all.sort();
        trace(all.join(','));
        trace(ss.parseCSS("q{color:#000001} a : b {}") + ' ' + (ss.getStyle("q") != null));
        trace(ss.parseCSS());
        trace(ss.getStyle());
        ss.clear();
        trace(ss.getStyleNames().length);
    )");
    EXPECT_EQ(TraceText(), "true|#FF00AA 18 bold undefined|null|marginLeft=4,textAlign=justify|.title,p|false true|"
                           "false|null|0");
}

// setStyle stores the given values as they are, except color, which reads back upper-cased. A null
// or missing second argument removes the style, so after both removals no names remain.
TEST_F(StyleSheetTest, SetStyleWritesCssAndRemoves) {
    Run(R"(
        var ss = new StyleSheet();
        ss.setStyle("h1", {fontFamily: "Arial", fontSize: "20", textDecoration: "underline", color: "#123abc",
                           letterSpacing: 2, kerning: true, marginRight: 9, display: "block"});
        var h = ss.getStyle("h1");
        trace([h.fontFamily, h.fontSize, h.textDecoration, h.color, h.letterSpacing, h.kerning, h.marginRight].join('|'));
        ss.setStyle(".note", {fontStyle: "italic"});
        trace(ss.getStyle(".note").fontStyle);
        ss.setStyle("h1", null);
        trace(ss.getStyle("h1"));
        ss.setStyle(".note");
        trace(ss.getStyle(".note"));
        ss.setStyle();
        trace(ss.getStyleNames().length);
    )");
    EXPECT_EQ(TraceText(), "Arial|20|underline|#123ABC|2|true|9|italic|null|null|0");
}

// transform picks the first keyword that starts with the given text, so "c" becomes center.
// "#00ff00" becomes the number 65280 (0x00FF00). "12.5" keeps its fraction, but marginLeft "7.9"
// is cut to 7. An empty textAlign gives left, and an unmatched "x" gives null. A color written as
// "0x00FF00" gives 0. With no argument or a string argument, transform returns undefined.
TEST_F(StyleSheetTest, TransformMatchesKeywordsByPrefix) {
    Run(R"(
        var ss = new StyleSheet();
        var f = ss.transform({textAlign: "c", fontWeight: "bold", color: "#00ff00", fontSize: "12.5",
                              marginLeft: "7.9", textIndent: "-3", fontFamily: "Verdana", display: "none"});
        trace(f instanceof TextFormat);
        trace([f.align, f.bold, f.color, f.size, f.leftMargin, f.indent, f.font].join('|'));
        trace(ss.transform({textAlign: ""}).align);
        trace(ss.transform({color: "0x00FF00"}).color);
        trace(ss.transform({textAlign: "x"}).align);
        trace(ss.transform());
        trace(ss.transform("text"));
    )");
    EXPECT_EQ(TraceText(), "true|center|true|65280|12.5|7|-3|Verdana|left|0|null|undefined|undefined");
}

// Methods taken off the prototype and called on a plain object return undefined and log kind 32
// once each, hence the count of 2. Calling the constructor with an existing sheet as this returns
// that sheet.
TEST_F(StyleSheetTest, MethodsCheckTheirThis) {
    Run(R"(
        var o = {f: StyleSheet.prototype.getStyleNames, g: StyleSheet.prototype.parseCSS};
        trace(o.f());
        trace(o.g("p{}"));
        var ss = new StyleSheet();
        trace(StyleSheet.call(ss) == ss);
    )");
    EXPECT_EQ(TraceText(), "undefined|undefined|true");
    EXPECT_EQ(CountKind(32), 2u);
    EXPECT_TRUE(Logged(32, "Null or invalid 'this' is used for a method of StyleSheet class."));
}

// load only queues a request holding the URL and the sheet itself. load() without a URL returns
// false and queues nothing, so the queue holds exactly one entry. The loop then feeds the loaded
// bytes in directly, as plain, UTF-8 with its mark, UTF-16 little-endian and UTF-16 big-endian.
// Log and styles are cleared each time, so every pass sees only its own load. The color is masked
// to 24 bits so only the RGB part is compared.
TEST_F(StyleSheetTest, LoadGoesThroughTheQueueAndTellsOnLoad) {
    Run(R"(
        _global.ss = new StyleSheet();
        ss.onLoad = function(ok) { trace('loaded ' + ok + ' ' + this.getStyleNames().join(',')); };
        trace(ss.load("styles.css"));
        trace(ss.load());
    )");
    EXPECT_EQ(TraceText(), "true|false");
    ASSERT_EQ(movie->requests.styleSheetLoads.size(), 1u);
    EXPECT_EQ(movie->requests.styleSheetLoads[0].first, "styles.css");
    GmvStyleSheetObject* sheet = SheetOf("ss");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(movie->requests.styleSheetLoads[0].second.GetObjectRaw(), sheet);

    const std::string css = "p{color:#0000FF}";
    std::vector<uint8_t> plain(css.begin(), css.end());
    std::vector<uint8_t> utf8 = {0xEF, 0xBB, 0xBF};
    utf8.insert(utf8.end(), css.begin(), css.end());
    std::vector<uint8_t> le = {0xFF, 0xFE}, be = {0xFE, 0xFF};
    // Each ASCII character becomes one UTF-16 unit with a zero high byte, low byte first for the
    // little-endian copy.
    for (char c : css) {
        le.push_back(uint8_t(c));
        le.push_back(0);
        be.push_back(0);
        be.push_back(uint8_t(c));
    }
    for (const auto* bytes : {&plain, &utf8, &le, &be}) {
        ClearLog();
        sheet->GetStyleSheet().ClearStyles();
        sheet->OnStyleSheetLoaded(Env(), bytes->data(), bytes->size());
        EXPECT_EQ(TraceText(), "loaded true p");
        const GmvTextStyle* p = sheet->GetStyleSheet().FindStyle(GmvTextStyleLookup::Kind_Tag, "p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->CharFormat.GetColor() & 0xFFFFFFu, 0x0000FFu);
    }
    // A file that could not be read, and a text that does not parse.
    ClearLog();
    sheet->GetStyleSheet().ClearStyles();
    // No data reports false with no names. The unparsable "p q" still reports false, but its trace
    // lists a p style. A big-endian mark followed by one stray byte reports true, with p listed.
    sheet->OnStyleSheetLoaded(Env(), nullptr, 0);
    const uint8_t bad[] = {'p', ' ', 'q'};
    sheet->OnStyleSheetLoaded(Env(), bad, sizeof(bad));
    const uint8_t odd[] = {0xFE, 0xFF, 0x00};  // a big-endian mark and half a character
    sheet->OnStyleSheetLoaded(Env(), odd, sizeof(odd));
    EXPECT_EQ(TraceText(), "loaded false |loaded false p|loaded true p");
}

// A smoke test: every method is called with zero, one and three pseudo-random arguments. It passes
// only if the script runs to the final trace.
TEST_F(StyleSheetTest, RandomArgumentsIntoEveryMethod) {
    const char* const values[] = {"undefined", "null", "-1", "0", "NaN", "'p{color:#FF0000}'", "'.x'", "[1,'x']",
                                  "{color: '#ABCDEF', textAlign: ''}", "true", "new StyleSheet()", "'a:hover'"};
    const char* const methods[] = {"clear", "getStyle", "getStyleNames", "load", "parseCSS", "setStyle", "transform"};
    std::string script = "var ss = new StyleSheet(); var r;";
    uint32_t seed = 11;
    auto pick = [&] {
        // A 32-bit linear congruential step that wraps mod 2^32. The high bits are used because
        // the low bits of such a generator repeat with short periods.
        seed = seed * 1103515245u + 12345u;
        return values[(seed >> 16) % (sizeof(values) / sizeof(values[0]))];
    };
    // 140 rounds cycle through the 7 methods, so each method is called 20 times with each argument
    // count.
    for (int i = 0; i < 140; ++i) {
        const char* m = methods[i % 7];
        script += std::string("r = ss.") + m + "(" + pick() + ", " + pick() + ", " + pick() + ");";
        script += std::string("r = ss.") + m + "(" + pick() + ");";
        script += std::string("r = ss.") + m + "();";
    }
    script += "trace('done');";
    Run(script);
    EXPECT_EQ(TraceText(), "done");
}

}  // namespace stylesheettest

namespace stylesheetloadtest {

// Loads through the movie's load queue, with the CSS file in the test's memory opener.
class StyleSheetLoadTest : public fieldtest::FieldScriptTest {};

// Here the same four encodings go through the real load queue, and missing.css has no entry in the
// opener. Every load() call returns true at once. Only the later onLoad traces tell the missing
// file apart, with false and an empty color.
TEST_F(StyleSheetLoadTest, LoadsWithEachByteOrderMarkAndAMissingFile) {
    const std::string css = "p{color:#0000FF}";
    // The zero units are appended one char at a time, so the std::string keeps them instead of
    // ending at the first NUL.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char c : css) {
        le += c;
        le += '\0';
        be += '\0';
        be += c;
    }
    opener->files["plain.css"] = std::vector<uint8_t>(css.begin(), css.end());
    const std::string utf8 = "\xEF\xBB\xBF" + css;
    opener->files["utf8.css"] = std::vector<uint8_t>(utf8.begin(), utf8.end());
    opener->files["le.css"] = std::vector<uint8_t>(le.begin(), le.end());
    opener->files["be.css"] = std::vector<uint8_t>(be.begin(), be.end());
    ASSERT_TRUE(PlayField(R"(
        var names = ["plain.css", "utf8.css", "le.css", "be.css", "missing.css"];
        for (var i = 0; i < names.length; i++) {
            var ss = new TextField.StyleSheet();
            ss.file = names[i];
            ss.onLoad = function(ok) { trace(this.file + ' ' + ok + ' ' + (ok ? this.getStyle('p').color : '')); };
            trace(ss.load(names[i]));
        }
        stop();
    )"));
    // Three frames let the queued loads finish and their onLoad handlers run, in the order the
    // loads were made.
    Frames(3);
    EXPECT_EQ(TraceText(), "true|true|true|true|true|plain.css true #0000FF|utf8.css true #0000FF|le.css true #0000FF|"
                           "be.css true #0000FF|missing.css false ");
}

// setTextFormat with one index formats only that character, so index 1 is bold and index 0 is not.
// After removeTextField the name no longer resolves.
TEST_F(StyleSheetLoadTest, AFieldMadeByCreateTextField) {
    ASSERT_TRUE(PlayField(R"(
        _root.createTextField("made", 5, 10, 10, 200, 40);
        made.text = "abc";
        made.autoSize = "center";
        var f = new TextFormat(); f.bold = true;
        made.setTextFormat(1, f);
        trace(made.text + ' ' + made.autoSize + ' ' + made.getTextFormat(1).bold + ' ' + made.getTextFormat(0).bold);
        trace(made.getDepth());
        made.removeTextField();
        trace(typeof made);
    )"));
    EXPECT_EQ(TraceText(), "abc center true false|5|undefined");
}

}  // namespace stylesheetloadtest
