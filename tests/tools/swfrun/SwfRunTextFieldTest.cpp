// Text fields in movies played by the headless runner with an input file: typing into a
// bound input field, and the roll-over commands of a field shortened with "...".
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "swf/Fonts.h"
#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"
#include "swfrun/SwfRun.h"

namespace swfruntextfieldtest {

// Absolute path of the face that LoadFontFace reads, so each test that builds a movie needs this
// font file on the machine running it.
constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Tests that write their own movie and input script into one temporary folder, then play them
// through RunCommandLine and compare the text captured from its two streams.
class SwfRunTextFieldTest : public ::testing::Test {
protected:
    // A movie of one frame: the font, the field placed at (20, 20) pixels, then the script.
    std::string WriteMovie(const swf::EditTextTag& field, const std::string& script) {
        // Glyph codes for space, '!', '.' and both alphabets, 55 in all; every character the typed
        // and initial texts below use is among them.
        swf::FontTag font;
        font.id = 1;
        font.version = 3;
        std::vector<uint16_t> codes = {' ', '!', '.'};
        for (uint16_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);
        for (uint16_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
        std::string error;
        // EXPECT rather than ASSERT, since a helper returning a string cannot abort the test; a
        // missing face fails the test but still builds a movie.
        EXPECT_TRUE(swf::LoadFontFace(kFace, codes, font, error)) << error;
        swf::Movie m;
        // The frame rate is 8.8 fixed point, so 12 << 8 is 12 frames a second.
        m.frameRate = 12 << 8;
        // The font goes first: the field's fontId of 1 refers to this definition.
        m.Add(swf::DefineFont2(font));
        m.Add(swf::DefineEditText(field));
        swf::PlaceTag place;
        place.depth = 1;
        place.characterId = field.id;
        place.name = "field";
        // 400 twips at 20 twips a pixel is the (20, 20) pixels the comment above gives, so the
        // input scripts' pixel positions are offset by 20.
        place.matrix = swf::Matrix::Translate(400, 400);
        m.Add(swf::PlaceObject2(place, 8));
        std::vector<uint8_t> actions;
        // The script runs after the placement in the same frame, so the placed instance "field"
        // exists when it does.
        EXPECT_TRUE(swf::CompileScript(script, swf::CompileOptions{}, actions, error)) << error;
        m.Add(swf::DoAction(actions));
        m.Add(swf::ShowFrameTag());
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(m.Build(bytes, error)) << error;
        // Returns the path, which the tests pass to the runner as the movie.
        return Write("movie.swf", std::string(bytes.begin(), bytes.end()));
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir.Path() / name).string();
        // Binary mode keeps the movie's bytes and the input lines exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // An input field bound to "name", whose every change the movie traces.
    std::string WriteNameMovie() {
        swf::EditTextTag e = Field();
        e.variableName = "name";
        // shown holds the last value traced, so each frame traces only when the bound variable has
        // changed.
        return WriteMovie(e, "stop(); var shown; onEnterFrame = function() {"
                             " if (name != shown) { shown = name; trace('name=' + name); } };");
    }
    // The default field is 4000 by 400 twips, 200 by 20 pixels; placed at (20, 20) it covers x
    // 20..220 and y 20..40, so a click at (40, 30) lands inside it.
    static swf::EditTextTag Field() {
        swf::EditTextTag e;
        e.id = 2;
        e.bounds = {0, 4000, 0, 400};
        e.fontId = 1;
        e.useOutlines = true;
        return e;
    }
    struct Result {
        // Stays -1 only if RunCommandLine was never reached.
        int code = -1;
        std::string out, err;
    };
    static Result Run(const std::vector<std::string>& args) {
        Result r;
        const swfrun::Streams streams{[&](std::string_view t) { r.out += t; }, [&](std::string_view t) { r.err += t; }};
        r.code = swfrun::RunCommandLine(args, streams);
        return r;
    }

    // Each test gets a fresh folder, so the fixed file names never collide between tests.
    testsupport::TempFolder dir{"swfrun-text"};
};

// Traced: frame 1's click gives the focus, frame 2 types 0x68 and 105 for "hi", frame 3's key 8
// erases one to "h", frame 4 adds e, l, l, o for "hello", and the two 33s ('!') are dropped
// because maxLength is 5.
TEST_F(SwfRunTextFieldTest, TypingIntoABoundInputFieldReachesItsVariable) {
    swf::EditTextTag e = Field();
    e.variableName = "name";
    e.maxLength = 5;
    const std::string movie =
        WriteMovie(e, "stop(); var shown; onEnterFrame = function() {"
                      " if (name != shown) { shown = name; trace('name=' + name); } };");
    const std::string input = Write("typing.txt",
                                    "# a click on the field gives it the focus\n"
                                    "1 down 40 30\n"
                                    "1 up 40 30\n"
                                    "2 char 0x68\n"
                                    "2 char 105\n"
                                    "3 keydown 8\n"
                                    "3 keyup 8\n"
                                    "4 char 101\n"
                                    "4 char 108\n"
                                    "4 char 108\n"
                                    "4 char 111\n"
                                    "4 char 33\n"
                                    "4 char 33\n");
    // Six frames leave room after frame 4's typing for onEnterFrame to trace the last value.
    const Result r = Run({"--frames", "6", "--input", input, movie});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    EXPECT_EQ(r.out, "name=hi\nname=h\nname=hello\n") << "five characters at most";
    // A stray warning about any input line would show up here.
    EXPECT_EQ(r.err, "");
}

TEST_F(SwfRunTextFieldTest, AShortenedFieldUnderThePointerSendsItsFullText) {
    swf::EditTextTag e = Field();
    e.readOnly = true;
    // 1200 twips is 60 pixels, too narrow for the initial text, which makes the field one
    // shortened with "..."; it then spans x 20..80, so (30, 30) is over it and (300, 300) is not.
    e.bounds = {0, 1200, 0, 400};
    e.initialText = "A rather long line of text";
    const std::string movie = WriteMovie(e, "stop();");
    const std::string input = Write("pointer.txt",
                                    "1 move 30 30\n"
                                    "2 move 300 300\n"
                                    "3 move 30 30\n"
                                    "4 down 30 30\n"
                                    "4 up 30 30\n");
    const Result r = Run({"--frames", "5", "--input", input, movie});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    // The script only stops, so stdout stays empty and the roll-over commands arrive on stderr.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "fscommand: MouseRollOver_3dotAddedText A rather long line of text\n"
              "fscommand: MouseRollOut_3dotAddedText A rather long line of text\n"
              "fscommand: MouseRollOver_3dotAddedText A rather long line of text\n"
              "fscommand: MouseRollOut_3dotAddedText A rather long line of text\n");
}

// The system's input method composing into the field: Korean syllables as insert steps, a
// Japanese composition with clauses; each result appends to the text before it.
TEST_F(SwfRunTextFieldTest, InputMethodLinesComposeIntoTheFocusedField) {
    // The same bound "name" field as above, without a length limit.
    const std::string movie = WriteNameMovie();
    const std::string input = Write("ime.txt",
                                    "1 down 40 30\n"
                                    "1 up 40 30\n"
                                    "2 ime layout 0xE0010412\n"
                                    "2 ime insert \\u314e\n"
                                    "2 ime insert \xed\x95\x98\n"  // 하
                                    "2 ime insert \xed\x95\x9c\n"  // 한
                                    "3 ime result \xed\x95\x9c\n"
                                    "4 ime char 0xd55c\n"
                                    "5 ime layout 0xE0010411\n"
                                    "5 ime compose ab\\scd 3 00110\n"
                                    "5 ime candidates 0 0 9 \\u6f22\\u5b57 \\u611f\\u3058\n"
                                    "6 ime close-candidates\n"
                                    "6 ime result \\u6f22\\u5b57\n");
    // Eight frames reach past frame 6's result so the last change gets traced.
    const Result r = Run({"--frames", "8", "--input", input, movie});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    // Only the result steps change the variable: after the empty start, frame 3's result gives one
    // syllable and frame 6's result appends two more characters after it.
    EXPECT_EQ(r.out, "name=\nname=\xed\x95\x9c\nname=\xed\x95\x9c\xe6\xbc\xa2\xe5\xad\x97\n");
}

// The candidate-list movie beside the movie draws the scripted candidates: it asks for the
// candidates' text when it loads and traces what the runner's input method sends it.
TEST_F(SwfRunTextFieldTest, ScriptedCandidatesReachTheCandidateListMovie) {
    // The main movie reads from the same folder as the candidate-list movie written below as
    // IME.swf.
    const std::string movie = WriteNameMovie();
    swf::Movie list;
    list.frameRate = 12 << 8;
    std::vector<uint8_t> actions;
    std::string error;
    // The list script's functions trace what the runner calls on them; the imecommand at load is
    // checked on stderr below.
    ASSERT_TRUE(swf::CompileScript(
        "stop(); imecommand('CandidateList_OnSetItemDataMap', 'Value,ID');"
        "function CreateList(rows, one) { trace('CreateList ' + rows + ' ' + one); }"
        "function RemoveList() { trace('RemoveList'); }"
        "function RepositionCandWindow(x, y, h) {}"
        "function RemoveInputWindow() {}"
        "function DisplayInputWindow(t, x, y, h) { trace('input ' + t); }"
        "var candidateList = new Object();"
        "candidateList.ClearList = function() {};"
        "candidateList.SelectDataItem = function(n) { trace('select ' + n); };"
        "candidateList.Add = function(v, id) { trace('add ' + v + ' ' + id); };"
        "candidateList.SetList = function() {};",
        swf::CompileOptions{}, actions, error))
        << error;
    list.Add(swf::DoAction(actions));
    list.Add(swf::ShowFrameTag());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(list.Build(bytes, error)) << error;
    // The returned path is not needed: only the file's name and folder matter.
    Write("IME.swf", std::string(bytes.begin(), bytes.end()));
    const std::string input = Write("candidates.txt",
                                    "1 down 40 30\n"
                                    "1 up 40 30\n"
                                    "3 ime layout 0xE0010411\n"
                                    "3 ime compose \\u304b\\u3093\\u3058 3 111\n"
                                    "3 ime candidates 1 0 9 \\u6f22\\u5b57 \\u611f\\u3058\n"
                                    "4 ime close-candidates\n"
                                    "4 ime result \\u611f\\u3058\n");
    // Candidates "1 0 9": selection 1, page start 0, page size 9, two items.
    const Result r = Run({"--frames", "6", "--input", input, movie});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    EXPECT_NE(r.err.find("imecommand: 'CandidateList_OnSetItemDataMap' 'Value,ID'"), std::string::npos) << r.err;
    // The window's messages come before the frame's scripts.
    EXPECT_EQ(r.out,
              "RemoveList\nCreateList 9 0\nselect 1\nadd \xe6\xbc\xa2\xe5\xad\x97 0\nadd \xe6\x84\x9f\xe3\x81\x98 1\n"
              "name=\n"
              "RemoveList\nname=\xe6\x84\x9f\xe3\x81\x98\n");
}

TEST_F(SwfRunTextFieldTest, BadInputMethodLinesEndTheRunWithTheirLine) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"1 ime", "'ime' takes a step"},
        {"1 ime layout 0x10000", "bad layout '0x10000'"},
        {"1 ime layout 1033", "bad layout '1033'"},          // decimal: no installed layout
        {"1 ime layout 0412", "bad layout '0412'"},          // a language without its layout word
        {"1 ime layout E0010412x", "bad layout 'E0010412x'"},
        {"1 ime compose", "'ime compose' takes TEXT [CURSOR [ATTRS]]"},
        {"1 ime compose abc 4", "bad cursor '4'"},
        {"1 ime compose abc 1 015", "bad attribute '5'"},
        {"1 ime compose abc 1 01", "wants one attribute per UTF-16 unit"},
        {"1 ime insert ab", "'ab' is not one UTF-16 unit"},
        {"1 ime result \\u12", "bad text"},
        {"1 ime result a\\", "bad text"},
        {"1 ime open 2", "'ime open' takes 0 or 1"},
        {"1 ime mode xyz", "bad conversion mode 'xyz'"},
        {"1 ime char 0xd800", "bad character '0xd800'"},
        {"1 ime candidates 0 0 9", "'ime candidates' takes SEL PAGESTART PAGESIZE ITEM..."},
        {"1 ime candidates 2 0 9 a b", "the selection and the page start are indices"},
        {"1 ime candidates 0 x 9 a", "bad number 'x'"},
        {"1 ime close-candidates now", "'ime close-candidates' takes nothing"},
        {"1 ime pick 1", "unknown ime step 'pick'"},
    };
    std::vector<swfrun::ScriptedEvent> events;
    for (const auto& c : cases) {
        size_t line = 0;
        std::string error;
        // The expected message need only appear inside the error, which may carry more text.
        EXPECT_FALSE(swfrun::ParseInput(std::string("1 char 65\n") + c.line, &events, &line, &error)) << c.line;
        EXPECT_EQ(line, 2u) << c.line;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.line << ": " << error;
    }
    size_t line = 0;
    std::string error;
    // "a\sb\\" decodes to a, space, b, backslash, four UTF-16 units, so "0100" supplies the four
    // attributes {0, 1, 0, 0}; the text after # is ignored.
    ASSERT_TRUE(swfrun::ParseInput("3 ime compose a\\sb\\\\ 2 0100 # comment\n", &events, &line, &error)) << error;
    // The same events vector collected the failing cases, so this count shows what this parse
    // leaves in it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ime.kind, swfrun::ImeStep::Compose);
    EXPECT_EQ(events[0].ime.text, u"a b\\");
    EXPECT_EQ(events[0].ime.cursor, 2);
    EXPECT_EQ(events[0].ime.attributes, (std::vector<uint8_t>{0, 1, 0, 0}));
}

// Random lines: an error or a run's events, never a crash.
TEST_F(SwfRunTextFieldTest, RandomInputMethodLinesParseOrFail) {
    // Word pool mixing real step names, numbers in and out of range, escape fragments and broken
    // bytes, so random lines hit both parse paths.
    const char* const words[] = {"ime", "layout", "compose", "insert", "result", "end", "open", "mode", "char",
                                 "0x412", "0", "1", "4", "\\u", "close-candidates", "\\u00411", "\\s", "\\", "\xed\x95", "01234",
                                 "abc", "0xFFFFFFFFFF", "-1", "candidates"};
    uint32_t seed = 12345;
    // Linear congruential step with a fixed seed, so the 2000 lines are the same on every run;
    // each call yields 15 bits.
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    std::vector<swfrun::ScriptedEvent> events;
    for (int i = 0; i < 2000; ++i) {
        std::string line = "1 ime";
        // Zero to five words follow "1 ime", including the bare line that must fail.
        const uint32_t n = next() % 6;
        for (uint32_t k = 0; k < n; ++k) line += std::string(" ") + words[next() % std::size(words)];
        size_t bad = 0;
        std::string error;
        // A success needs no check; a failure must at least explain itself, and finishing the loop
        // shows no line crashed the parser.
        if (!swfrun::ParseInput(line, &events, &bad, &error)) {
            EXPECT_FALSE(error.empty()) << line;
        }
    }
}

}  // namespace swfruntextfieldtest
