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

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class SwfRunTextFieldTest : public ::testing::Test {
protected:
    // A movie of one frame: the font, the field placed at (20, 20) pixels, then the script.
    std::string WriteMovie(const swf::EditTextTag& field, const std::string& script) {
        swf::FontTag font;
        font.id = 1;
        font.version = 3;
        std::vector<uint16_t> codes = {' ', '!', '.'};
        for (uint16_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);
        for (uint16_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
        std::string error;
        EXPECT_TRUE(swf::LoadFontFace(kFace, codes, font, error)) << error;
        swf::Movie m;
        m.frameRate = 12 << 8;
        m.Add(swf::DefineFont2(font));
        m.Add(swf::DefineEditText(field));
        swf::PlaceTag place;
        place.depth = 1;
        place.characterId = field.id;
        place.name = "field";
        place.matrix = swf::Matrix::Translate(400, 400);
        m.Add(swf::PlaceObject2(place, 8));
        std::vector<uint8_t> actions;
        EXPECT_TRUE(swf::CompileScript(script, swf::CompileOptions{}, actions, error)) << error;
        m.Add(swf::DoAction(actions));
        m.Add(swf::ShowFrameTag());
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(m.Build(bytes, error)) << error;
        return Write("movie.swf", std::string(bytes.begin(), bytes.end()));
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir.Path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static swf::EditTextTag Field() {
        swf::EditTextTag e;
        e.id = 2;
        e.bounds = {0, 4000, 0, 400};
        e.fontId = 1;
        e.useOutlines = true;
        return e;
    }
    struct Result {
        int code = -1;
        std::string out, err;
    };
    static Result Run(const std::vector<std::string>& args) {
        Result r;
        const swfrun::Streams streams{[&](std::string_view t) { r.out += t; }, [&](std::string_view t) { r.err += t; }};
        r.code = swfrun::RunCommandLine(args, streams);
        return r;
    }

    testsupport::TempFolder dir{"swfrun-text"};
};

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
    const Result r = Run({"--frames", "6", "--input", input, movie});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    EXPECT_EQ(r.out, "name=hi\nname=h\nname=hello\n") << "five characters at most";
    EXPECT_EQ(r.err, "");
}

TEST_F(SwfRunTextFieldTest, AShortenedFieldUnderThePointerSendsItsFullText) {
    swf::EditTextTag e = Field();
    e.readOnly = true;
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
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "fscommand: MouseRollOver_3dotAddedText A rather long line of text\n"
              "fscommand: MouseRollOut_3dotAddedText A rather long line of text\n"
              "fscommand: MouseRollOver_3dotAddedText A rather long line of text\n"
              "fscommand: MouseRollOut_3dotAddedText A rather long line of text\n");
}

}  // namespace swfruntextfieldtest
