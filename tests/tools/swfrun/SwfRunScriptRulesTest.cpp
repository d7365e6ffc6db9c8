// Small movies a user writes, compiled by swfc and played by the runner's library: each
// shows one rule of the script machine or the text fields, with the trace lines the rule
// gives (standard output only).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "swf/SwfcDriver.h"
#include "swfrun/SwfRun.h"

namespace swfrunscriptrulestest {

struct Source {
    const char* name;
    const char* text;
};

struct Case {
    const char* what;
    std::vector<Source> frames;     // one file per frame
    std::vector<std::string> swfc;  // swfc options before the files
    std::vector<std::string> run;   // swfrun options before the movie
    const char* out;
};

class SwfRunScriptRulesTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir.Path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    struct Result {
        int code = -1;
        std::string out, err;
    };
    static Result RunLib(std::vector<std::string> args) {
        Result r;
        const swfrun::Streams streams{[&](std::string_view t) { r.out += t; }, [&](std::string_view t) { r.err += t; }};
        r.code = swfrun::RunCommandLine(args, streams);
        return r;
    }

    void Play(const Case& c) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> swfc = c.swfc;
        const std::string movie = (dir.Path() / "movie.swf").string();
        swfc.insert(swfc.end(), {"-o", movie});
        for (const Source& s : c.frames) swfc.push_back(Write(s.name, s.text));
        std::string messages;
        ASSERT_EQ(swf::RunSwfc(swfc, messages), swf::SwfcWritten) << messages;
        std::vector<std::string> run = c.run;
        run.push_back(movie);
        const Result r = RunLib(run);
        EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
    }

    testsupport::TempFolder dir{"swfrun-script-rules"};
};

// Slash paths name a variable of a clip after ':' ("/:x", "/a/:x"), for reads, writes, calls
// by name and DefineLocal outside a function.
TEST_F(SwfRunScriptRulesTest, SlashPathsReachTheVariablesOfAClip) {
    Play({"slash paths",
          {{"slash1.as",
            "function greet() { trace(\"greet called\"); }\n"
            "createEmptyMovieClip(\"box\", 1);\n"
            "box.level = 3;\n"
            "score = 10;\n"},
           {"slash2.asm",
            "Push \"/:score\"\nGetVariable\nTrace\n"
            "Push \"/:score\", 11\nSetVariable\nPush \"score\"\nGetVariable\nTrace\n"
            "Push 0, \"/:greet\"\nCallFunction\nPop\n"
            "Push \"/box/:level\"\nGetVariable\nTrace\n"
            "Push \"/box/:level\", 4\nSetVariable\nPush \"box\"\nGetVariable\nPush \"level\"\nGetMember\nTrace\n"
            "Push \"/:made\", \"yes\"\nDefineLocal\nPush \"made\"\nGetVariable\nTrace\n"}},
          {"--swf-version", "6"},
          {"--frames", "2"},
          "10\n11\ngreet called\n3\n4\nyes\n"});
}

// A clip answers "_root", "_global" and the level names as its environment does; a text
// field answers "_global".
TEST_F(SwfRunScriptRulesTest, ClipsAnswerTheSpecialNames) {
    Play({"special names",
          {{"special.as",
            "createEmptyMovieClip(\"holder\", 1);\n"
            "holder.createEmptyMovieClip(\"inner\", 1);\n"
            "trace(holder.inner._root == _root);\n"
            "trace(holder.inner._global == _global);\n"
            "trace(typeof holder._global);\n"
            "trace(holder._level0 == _level0);\n"
            "trace(typeof holder._level5);\n"
            "holder.inner._global.shared = 5;\n"
            "trace(shared);\n"
            "createTextField(\"label\", 2, 0, 0, 100, 20);\n"
            "trace(label._global == _global);\n"}},
          {"--swf-version", "7"},
          {},
          "true\ntrue\nobject\ntrue\nundefined\n5\ntrue\n"});
}

// Watch points on the named members of characters: the callback gets (name, old, new) with
// the character as this, and what it returns is stored; the old value is the script
// object's own, undefined here.
TEST_F(SwfRunScriptRulesTest, WatchPointsOnTheMembersOfCharacters) {
    Play({"watch points",
          {{"watch.as",
            "createTextField(\"label\", 1, 0, 0, 100, 20);\n"
            "trace(label.watch(\"text\", function (name, before, after) {\n"
            "    trace(\"watch \" + name + \": \" + before + \" -> \" + after + \" on \" + this);\n"
            "    return after + \"!\";\n"
            "}));\n"
            "label.text = \"one\";\n"
            "trace(label.text);\n"
            "label.unwatch(\"text\");\n"
            "label.text = \"two\";\n"
            "trace(label.text);\n"
            "createEmptyMovieClip(\"panel\", 2);\n"
            "panel.watch(\"tabIndex\", function (name, before, after) {\n"
            "    trace(\"watch \" + name + \": \" + before + \" -> \" + after + \" on \" + this);\n"
            "    return after + 1;\n"
            "});\n"
            "panel.tabIndex = 4;\n"
            "trace(panel.tabIndex);\n"
            "panel.watch(\"menu\", function (name, before, after) { trace(\"menu \" + after); return after; });\n"
            "panel.menu = \"once\";\n"
            "trace(panel.menu);\n"
            "panel.watch(\"note\", function (name, before, after) { trace(\"note \" + after); return after; });\n"
            "panel.note = \"once\";\n"
            "trace(panel.note);\n"}},
          {"--swf-version", "7"},
          {},
          // "menu" is a member the clip leaves to its script object, "note" a plain one:
          // each watch point runs once.
          "true\nwatch text: undefined -> one on _level0.label\none!\ntwo\n"
          "watch tabIndex: undefined -> 4 on _level0.panel\n5\nmenu once\nonce\nnote once\nonce\n"});
}

// Object.registerClass(name, null) leaves the name without a class and says so, whether it
// had one or not.
TEST_F(SwfRunScriptRulesTest, RegisterClassWithNullAnswersTrue) {
    Play({"registerClass",
          {{"regclass.as",
            "trace(Object.registerClass(\"neverRegistered\", null));\n"
            "trace(Object.registerClass(\"panel\", function () {}));\n"
            "trace(Object.registerClass(\"panel\", null));\n"
            "trace(Object.registerClass(\"panel\", null));\n"}},
          {},
          {},
          "true\ntrue\ntrue\ntrue\n"});
}

// A text field that gains or loses the focus calls its onSetFocus and onKillFocus: the old
// focus hears first, then the new one.
TEST_F(SwfRunScriptRulesTest, TextFieldsHearTheirFocusChanges) {
    Play({"text field focus",
          {{"tffocus.as",
            "createTextField(\"field\", 1, 0, 0, 100, 20);\n"
            "field.type = \"input\";\n"
            "field.onSetFocus = function (previous) { trace(\"field.onSetFocus \" + previous); };\n"
            "field.onKillFocus = function (next) { trace(\"field.onKillFocus \" + next); };\n"
            "createEmptyMovieClip(\"box\", 2);\n"
            "box.focusEnabled = true;\n"
            "box.onSetFocus = function (previous) { trace(\"box.onSetFocus \" + previous); };\n"
            "Selection.setFocus(field);\n"
            "Selection.setFocus(box);\n"
            "trace(\"done\");\n"}},
          {},
          {},
          "field.onSetFocus null\nfield.onKillFocus _level0.box\nbox.onSetFocus _level0.field\ndone\n"});
}

// A DefineFunction2 body has `arguments` and `super` only as its flags ask (0x08 and 0x20
// suppress them); a body without those flags has both.
TEST_F(SwfRunScriptRulesTest, SuppressedArgumentsAndSuperStayUnknown) {
    const std::string probe =
        "    Push \"arguments: \"\n    Push \"arguments\"\n    GetVariable\n    TypeOf\n    Add2\n    Trace\n"
        "    Push \"super: \"\n    Push \"super\"\n    GetVariable\n    TypeOf\n    Add2\n    Trace\n";
    const std::string source =
        "DefineFunction2 \"probe\" 2 0x002A () {\n" + probe + "}\n"
        "DefineFunction2 \"open\" 2 0x0000 () {\n" + probe + "}\n"
        "Push \"holder\", 0\nInitObject\nSetVariable\n"
        "Push \"holder\"\nGetVariable\nPush \"probe\", \"probe\"\nGetVariable\nSetMember\n"
        "Push \"holder\"\nGetVariable\nPush \"open\", \"open\"\nGetVariable\nSetMember\n"
        "Push 7, 1, \"holder\"\nGetVariable\nPush \"probe\"\nCallMethod\nPop\n"
        "Push 7, 1, \"holder\"\nGetVariable\nPush \"open\"\nCallMethod\nPop\n";
    Play({"DefineFunction2 frames",
          {{"df2.asm", source.c_str()}},
          {"--swf-version", "7"},
          {},
          "arguments: undefined\nsuper: undefined\narguments: object\nsuper: object\n"});
}

// A script function's prototype is neither listed nor deleted.
TEST_F(SwfRunScriptRulesTest, AFunctionsPrototypeIsHiddenAndKept) {
    Play({"function prototype",
          {{"proto1.as",
            "function Widget() {}\n"
            "Widget.size = 2;\n"
            "var names = \"\";\n"
            "for (var k in Widget) names = names + k + \";\";\n"
            "trace(names);\n"},
           {"proto2.asm",
            "Push \"Widget\"\nGetVariable\nPush \"prototype\"\nDelete\nTrace\n"
            "Push \"Widget\"\nGetVariable\nPush \"prototype\"\nGetMember\nTypeOf\nTrace\n"}},
          {},
          {"--frames", "2"},
          "size;\nfalse\nobject\n"});
}

// Readers of a text field's geometry (its members, a clip's getBounds) see the rectangle the
// formatting pass placed. An empty field auto-sized to the right shrinks to its 4-pixel
// gutter at once (left = right - 80 twips); with text it grows to the left and its right
// edge stays; centred, its centre stays; to the left, its corner.
TEST_F(SwfRunScriptRulesTest, AutoSizedFieldsAnswerTheirPlacedGeometry) {
    Play({"auto-size",
          {{"autosize.as",
            "createTextField(\"a\", 1, 200, 10, 100, 20);\n"
            "a.autoSize = \"right\";\n"
            "trace(a._x);\n"
            "a.text = \"short\";\n"
            "trace(a._width < 100);\n"
            "trace(a._x + a._width);\n"
            "createEmptyMovieClip(\"m\", 4);\n"
            "m.createTextField(\"t\", 1, 200, 100, 100, 20);\n"
            "m.t.autoSize = \"right\";\n"
            "m.t.text = \"short\";\n"
            "var b = m.getBounds(_root);\n"
            "trace(b.xMax + \" \" + (b.xMin > 200));\n"
            "createTextField(\"c\", 2, 200, 40, 100, 20);\n"
            "c.autoSize = \"center\";\n"
            "c.text = \"short\";\n"
            "trace(Math.round(c._x + c._width / 2));\n"
            "createTextField(\"l\", 3, 200, 70, 100, 20);\n"
            "l.autoSize = \"left\";\n"
            "l.text = \"short\";\n"
            "trace(l._x + \" \" + (l._width < 100));\n"}},
          {},
          {},
          "296\ntrue\n300\n300 true\n250\n200 true\n"});
}

// htmlText keeps a character beyond U+FFFF as its surrogate pair, two units of the text;
// references to no character become one U+FFFD each.
TEST_F(SwfRunScriptRulesTest, HtmlTextKeepsCharactersBeyondTheFirstPlane) {
    Play({"htmlText beyond U+FFFF",
          {{"html.as",
            "createTextField(\"h\", 1, 0, 0, 100, 20);\n"
            "h.html = true;\n"
            "h.htmlText = \"a&#x1F600;b\";\n"
            "trace(h.text.length);\n"
            "h.htmlText = \"&#x110000;&#xDC00;\";\n"
            "trace(h.text.length + \" \" + h.text.charCodeAt(0) + \" \" + h.text.charCodeAt(1));\n"}},
          {},
          {},
          "4\n2 65533 65533\n"});
}

// A character beyond U+FFFF typed from the input file reaches the focused field as the two
// surrogates a window sends.
TEST_F(SwfRunScriptRulesTest, TypedCharactersBeyondTheFirstPlaneArriveWhole) {
    const std::string input = Write("typing.txt", "1 char 0x1F600\n");
    Play({"typed surrogates",
          {{"type1.as",
            "createTextField(\"f\", 1, 0, 0, 200, 20);\n"
            "f.type = \"input\";\n"
            "Selection.setFocus(f);\n"},
           {"type2.as", ""},
           {"type3.as", "trace(f.text.length); stop();\n"}},
          {},
          {"--frames", "3", "--input", input},
          "2\n"});
}

// A DefineSprite whose last frame has no closing ShowFrame still plays that frame; one
// that declares 0 frames and has none is a clip of one frame. Written byte by byte, since
// swfc closes every frame.
TEST_F(SwfRunScriptRulesTest, AClipPlaysTheFrameItsDefinitionLeftOpen) {
    auto tag = [](uint16_t code, const std::string& body) {
        const uint16_t head = uint16_t(code << 6 | body.size());  // bodies here are short
        return std::string{char(head & 0xFF), char(head >> 8)} + body;
    };
    auto u16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    auto trace = [&](const std::string& text) {  // Push the string, Trace, End
        const std::string s = text + '\0';
        return std::string("\x96") + u16(uint16_t(s.size() + 1)) + '\0' + s + "\x26" + '\0';
    };
    auto movie = [&](uint16_t declared, const std::vector<std::string>& texts) {
        std::string frames = tag(12, trace(texts[0]));
        for (size_t i = 1; i < texts.size(); ++i) frames += tag(1, "") + tag(12, trace(texts[i]));
        const std::string clip = tag(39, u16(1) + u16(declared) + frames + tag(0, ""));  // no closing ShowFrame
        const std::string place = tag(26, std::string("\x02") + u16(1) + u16(1));      // clip 1 at depth 1
        const std::string rect("\x78\x00\x05\x5F\x00\x00\x0F\xA0\x00", 9);
        const std::string data = rect + u16(12 << 8) + u16(2) + clip + place + tag(1, "") + tag(1, "") + tag(0, "");
        const uint32_t length = uint32_t(8 + data.size());
        return std::string("FWS\x06", 4) + u16(uint16_t(length)) + u16(uint16_t(length >> 16)) + data;
    };
    const struct {
        uint16_t declared;
        std::vector<std::string> texts;
        const char* frames;
        const char* out;
    } cases[] = {
        {0, {"only frame"}, "1", "only frame\n"},
        {2, {"clip frame 1", "clip frame 2"}, "2", "clip frame 1\nclip frame 2\n"},
        {2, {"clip frame 1", "clip frame 2"}, "3", "clip frame 1\nclip frame 2\nclip frame 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const Result r = RunLib({"--frames", c.frames, Write("open.swf", movie(c.declared, c.texts))});
        EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
        EXPECT_EQ(r.out, c.out) << r.err;
    }
}

}  // namespace swfrunscriptrulestest
