// The headless runner on movies made by the SWF tools: the command line and its exit codes
// through the built program, the frames, trace output, FSCommands, input and dumps through
// the library.
#include "swfrun/SwfRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/GlScreenshot.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "swf/Fonts.h"
#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"
#include "swf/SwfcDriver.h"

namespace {

// The exit code and the two captured streams of one run. The code starts at -1, so a run that
// never set it shows as a failure rather than as a success.
struct Result {
    int code = -1;
    std::string out, err;
};

// Splits text at each '\n' and drops the newlines. A final newline adds no empty last line,
// because the loop ends once start passes the end. For example, "a\n\nb\n" gives {"a", "", "b"},
// and empty text gives no lines. A '\r' stays inside its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A last line with no newline runs to the end of the text. start then becomes size + 1,
        // which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Each test gets its own temporary folder. The helpers write files and built movies into it, then
// run either the runner's library in this process or the built program as a child process.
class SwfRunTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return (dir.Path() / name).string(); }

    // Writes the bytes in binary mode and replaces any file of that name. It returns the path, so
    // calls can be nested inside argument lists.
    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A build failure is recorded as a test failure, but whatever bytes came out, possibly none,
    // are still written. The test then goes on to see how the runner treats them.
    std::string WriteMovie(const std::string& name, const swf::Movie& movie) const {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(movie.Build(bytes, error)) << error;
        return WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }

    // Compiles script source into action bytes for the given file version. A compile error fails
    // the test, and the bytes are returned anyway.
    static std::vector<uint8_t> Compile(const std::string& source, uint8_t version = 8) {
        std::vector<uint8_t> bytes;
        std::string error;
        swf::CompileOptions options;
        options.swfVersion = version;
        EXPECT_TRUE(swf::CompileScript(source, options, bytes, error)) << error;
        return bytes;
    }
    // Wraps compiled actions in a DoAction tag, so they run when the frame holding the tag plays.
    static swf::Tag Script(const std::string& source, uint8_t version = 8) { return swf::DoAction(Compile(source, version)); }

    // A movie of one frame per script at the rate (frames per second), stage 800 x 600.
    static swf::Movie ScriptMovie(const std::vector<std::string>& frames, uint8_t version = 8, int rate = 12) {
        swf::Movie m;
        m.version = version;
        // The header keeps the frame rate as 8.8 fixed point. For example, 12 becomes 12 << 8 =
        // 3072, and 10 becomes 2560.
        m.frameRate = uint16_t(rate << 8);
        // A ShowFrame after each script makes script k the action of frame k. An empty list gives
        // a movie with no frames, which tests then fill with their own tags.
        for (const std::string& source : frames) {
            m.Add(Script(source, version));
            m.Add(swf::ShowFrameTag());
        }
        return m;
    }

    // A square of `size` twips with its corner at the origin, filled with the colour.
    static swf::Tag SquareShape(uint16_t id, int32_t size, swf::Rgba color) {
        swf::ShapeTag t;
        t.id = id;
        t.version = 3;
        // Rectangles are xMin, xMax, yMin, yMax in twips (20 to a pixel). The stage rectangle in
        // the screenshot test uses the same order.
        t.bounds = t.edgeBounds = {0, size, 0, size};
        t.shape.fills = {swf::FillStyle::Solid(color)};
        // Selects the first fill style and moves to the origin. The four lines are relative steps
        // (right, down, left, up) that return to the start and close the square.
        t.shape.records = {swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt), swf::ShapeRecord::Move(0, 0),
                           swf::ShapeRecord::Line(size, 0), swf::ShapeRecord::Line(0, size),
                           swf::ShapeRecord::Line(-size, 0), swf::ShapeRecord::Line(0, -size)};
        return swf::DefineShape(t);
    }
    // Places character id at depth, moved by (x, y) twips. With move set and no id, it changes the
    // character already at that depth instead of adding one.
    static swf::Tag Place(uint16_t depth, std::optional<uint16_t> id, const char* name, int32_t x, int32_t y,
                          bool move = false) {
        swf::PlaceTag p;
        p.depth = depth;
        p.move = move;
        p.characterId = id;
        // A null name leaves the placement unnamed. The dump then shows '-' for it.
        if (name) p.name = name;
        p.matrix = swf::Matrix::Translate(x, y);
        return swf::PlaceObject2(p, 8);
    }

    // The runner's library, as the program runs it.
    static Result RunLib(const std::vector<std::string>& args) {
        Result r;
        const swfrun::Streams streams{[&](std::string_view t) { r.out += t; }, [&](std::string_view t) { r.err += t; }};
        r.code = swfrun::RunCommandLine(args, streams);
        return r;
    }

    // The program on the movie for `frames` frames with the input file's text.
    Result PlayWithInput(const std::string& name, const swf::Movie& movie, const std::string& input, int frames) const {
        // The movie and the input file share the given stem, so two calls with different names
        // never overwrite each other's files.
        const std::string path = WriteMovie(name + ".swf", movie);
        return RunProgram({"--frames", std::to_string(frames), "--input", WriteFile(name + ".txt", input), path});
    }

    // The built program, with its streams kept apart.
    Result RunProgram(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {(testsupport::ProgramFolder() / "swfrun").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::ChildProcess child;
        testsupport::ChildProcess::Options o;
        o.outFile = dir.Path() / "stdout.txt";
        o.errFile = dir.Path() / "stderr.txt";
        // Leak detection and abort on error make a memory fault in the child show up as a signal
        // rather than a quiet exit.
        o.env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1";
        EXPECT_TRUE(child.Start(argv, o));
        // Waits up to 120000 ms. A signal or a timeout fails the test, but the exit code and both
        // streams are still returned for the checks that follow.
        const testsupport::ChildResult c = child.Wait(120000);
        EXPECT_TRUE(c.exited) << "signal " << c.signal << (c.timedOut ? " (timed out)" : "") << "\n" << c.err;
        return {c.exitCode, c.out, c.err};
    }

    // Every path the helpers make lies in this folder, named after the test suite.
    testsupport::TempFolder dir{"swfrun"};
};

TEST_F(SwfRunTest, ABadCommandLineExits2WithNothingOnStandardOutput) {
    const std::string movie = WriteMovie("m.swf", ScriptMovie({"trace(1);"}));
    const std::string badInput = WriteFile("bad.txt", "1 move 10 10\n\n# fine so far\n2 jump 1 2\n");
    // The first layout is accepted; the second is refused by its line number, 2.
    const std::string badLayout = WriteFile("layout.txt", "1 ime layout 04090409\n2 ime layout 0412\n");
    // The folder "none" is never created, so the dump path has no parent folder.
    const std::string noFolder = PathOf("none") + "/dump.txt";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"frames not a number", {"--frames", "x", movie}, "--frames wants a whole number of at least 1, not 'x'"},
        {"frames 0", {"--frames", "0", movie}, "--frames wants a whole number of at least 1, not '0'"},
        {"frames without value", {movie, "--frames"}, "--frames needs a value"},
        {"no movie", {"--frames", "2"}, "no movie given"},
        {"second movie", {movie, movie}, "one movie only"},
        {"unknown option", {"--fast", movie}, "unknown option '--fast'"},
        {"screenshot past the frames", {"--screenshot", "3", "x.png", movie}, "--screenshot names frame 3 but only 1 run"},
        {"bad input line", {"--input", badInput, movie}, "swfrun: " + badInput + ":4: unknown event 'jump'"},
        {"input file missing", {"--input", PathOf("none.txt"), movie}, "none.txt: no such file"},
        {"invoke without its arguments", {movie, "--invoke", "1", "f", "%d,%s", "1"},
         "--invoke with \"%d,%s\" needs 2 arguments"},
        {"invoke with a bad number", {"--invoke", "1", "f", "%d", "x1", movie}, "--invoke argument 'x1' does not match %d"},
        {"invoke with a bad boolean", {"--invoke", "1", "f", "%b", "yes", movie},
         "--invoke argument 'yes' does not match %b"},
        {"invoke past the frames", {"--frames", "2", "--invoke", "3", "f", "", movie},
         "--invoke names frame 3 but only 2 run"},
        {"a layout that is not installed", {"--input", badLayout, movie},
         "swfrun: " + badLayout + ":2: bad layout '0412'"},
        {"dump into a missing folder", {"--dump", noFolder, movie}, "swfrun: " + noFolder + ": no such folder"},
        {"dump onto a folder", {"--dump", dir.Path().string(), movie},
         "swfrun: " + dir.Path().string() + ": a folder is in the way"},
    };
    // Each case is a separate child process. Only a substring of standard error is matched, while
    // the exit code and the empty standard output are exact.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = RunProgram(c.args);
        EXPECT_EQ(r.code, swfrun::kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(SwfRunTest, AFileThatIsNoPlayableMovieExits3WithOneLine) {
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(ScriptMovie({"trace(1);"}).Build(good, error)) << error;
    std::string random;
    // A fixed seed gives the same 300 bytes on every run. Each byte is the top 8 bits of the state
    // after one step.
    uint32_t x = 12345;
    for (int i = 0; i < 300; ++i) {
        x = x * 1103515245u + 12345u;
        random += char(x >> 24);
    }
    // Setting the first byte makes sure the random bytes can never begin with a movie signature,
    // whatever the generator gave.
    random[0] = 'Q';  // never a signature
    // The 8-byte PNG signature followed by zero bytes: a real file type that is not a movie.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", PathOf("missing.swf")},
        {"a PNG", WriteFile("image.png", png)},
        {"random bytes", WriteFile("random.swf", random)},
        {"truncated header", WriteFile("short.swf", std::string(good.begin(), good.begin() + 12))},
        {"a folder", dir.Path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = RunProgram({"--frames", "3", c.path});
        EXPECT_EQ(r.code, swfrun::kExitMovie);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = Lines(r.err);
        // A refusal is exactly one line. More lines would mean the runner went on after the
        // failure, or printed a message twice.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        const std::string prefix = "swfrun: " + c.path + ": ";
        // rfind with position 0 can only match at the start, so this checks that the line begins
        // with the prefix.
        EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << r.err;
        EXPECT_GT(lines[0].size(), prefix.size()) << "a reason follows";
    }
}

// The three-frame movie compiled by swfc, as a user would make it.
TEST_F(SwfRunTest, FramesRunInOrderAndTheMainTimelineLoops) {
    // Writes f1.as to f3.as, each tracing its own number.
    for (int i = 1; i <= 3; ++i) WriteFile("f" + std::to_string(i) + ".as", "trace(" + std::to_string(i) + ");\n");
    std::string messages;
    // swfc makes one frame from each file, in the order the files are given.
    ASSERT_EQ(swf::RunSwfc({"-o", PathOf("demo.swf"), PathOf("f1.as"), PathOf("f2.as"), PathOf("f3.as")}, messages),
              swf::SwfcWritten)
        << messages;
    struct Case {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"--frames", "3"}, "1\n2\n3\n"},
        {{"--frames", "5"}, "1\n2\n3\n1\n2\n"},
        {{}, "1\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(PathOf("demo.swf"));
        const Result r = RunProgram(args);
        EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
        EXPECT_EQ(r.out, c.out);
        // A clean run writes nothing at all to standard error.
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(SwfRunTest, QuitEndsTheRunAfterItsFrameAndOtherCommandsGoToStandardError) {
    const std::string movie = WriteMovie(
        "quit.swf", ScriptMovie({"trace(\"f1\"); fscommand(\"show\", \"menu 2\");", "trace(\"f2\"); fscommand(\"quit\");"
                                 " trace(\"after quit\");",
                                 "trace(\"f3\");"}));
    // Asking for 5 frames shows that quit stops the run early: frame 3 never traces.
    const Result r = RunProgram({"--frames", "5", movie});
    EXPECT_EQ(r.code, swfrun::kExitOk);
    // The trace after fscommand("quit") still runs, so quit takes effect only when its frame's
    // script has finished.
    EXPECT_EQ(r.out, "f1\nf2\nafter quit\n") << "the frame that quits runs to its end";
    EXPECT_EQ(r.err, "fscommand: show menu 2\n");
}

TEST_F(SwfRunTest, AnIntervalOfOneFrameTimeFiresOncePerFrame) {
    // 10 frames per second: frames 2 to 5 each move the clock by 100 ms.
    const std::string movie = WriteMovie(
        "interval.swf",
        ScriptMovie({"stop(); var n = 0; setInterval(function() { n++; trace(\"fired \" + n + \" at \" + getTimer()); }, 100);"
                     " trace(\"start \" + getTimer());"},
                    8, 10));
    // stop() keeps the playhead on frame 1, but frames still tick. Frames 2 to 5 advance the clock
    // to 100, 200, 300 and 400 ms, and the interval fires once at each.
    const Result r = RunLib({"--frames", "5", movie});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    EXPECT_EQ(r.out, "start 0\nfired 1 at 100\nfired 2 at 200\nfired 3 at 300\nfired 4 at 400\n");
}

// Movie time is frames x frame time, cut to whole milliseconds only at the end: an interval
// of 1000 ms fires after exactly `rate` frame times (frame rate + 1), and getTimer then reads
// its whole seconds.
TEST_F(SwfRunTest, MovieTimeIsFramesTimesTheFrameTime) {
    // Frame k runs at time (k - 1) x 1000 / rate. So frame 3 x rate + 1 falls at exactly 3000 ms;
    // for example, at 25 frames a second, frame 76 is at 75 x 40 = 3000 ms.
    for (const int rate : {24, 25, 30, 60}) {
        SCOPED_TRACE(rate);
        const std::string movie = WriteMovie(
            "clock" + std::to_string(rate) + ".swf",
            ScriptMovie({"stop(); setInterval(function() { trace('fired ' + getTimer()); }, 1000);"}, 8, rate));
        // The movie time of the last frame must reach each whole second exactly, or the third
        // firing would slip into a frame not run.
        const Result r = RunLib({"--frames", std::to_string(3 * rate + 1), movie});
        EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
        EXPECT_EQ(r.out, "fired 1000\nfired 2000\nfired 3000\n");
        // A frame less and the third second is not reached.
        EXPECT_EQ(RunLib({"--frames", std::to_string(3 * rate), movie}).out, "fired 1000\nfired 2000\n");
    }
    // At 24 frames a second a frame time is 41 2/3 ms: each tick reads floor(k x 1000 / 24).
    const std::string movie =
        WriteMovie("thirds.swf", ScriptMovie({"stop(); setInterval(function() { trace(getTimer()); }, 1);"}, 8, 24));
    // Frames 2 to 6 are ticks k = 1 to 5 at k x 1000 / 24 ms: 41.67, 83.33, 125, 166.67 and
    // 208.33, each cut down to a whole number. The 1 ms interval fires once per frame.
    EXPECT_EQ(RunLib({"--frames", "6", movie}).out, "41\n83\n125\n166\n208\n");
}

TEST_F(SwfRunTest, LongTracesAreCutAndCarriageReturnsStartLines) {
    const std::string movie = WriteMovie(
        "long.swf", ScriptMovie({"var s = \"\"; for (var i = 0; i < 2500; i++) { s += \"a\"; } trace(s);"
                                 " trace(\"one\\rtwo\"); trace(s.substr(0, 1999)); trace(s.substr(0, 2000));"}));
    // One frame is enough, since every trace is in the first script.
    const Result r = RunLib({movie});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    const std::string a1999(1999, 'a');
    // A line of 2500 characters and one of exactly 2000 are both cut to 1999 characters plus the
    // marker, while 1999 characters pass whole. The "\r" ends a line just as "\n" does.
    EXPECT_EQ(r.out, a1999 + " ...<truncated>\none\ntwo\n" + a1999 + "\n" + a1999 + " ...<truncated>\n");
}

TEST_F(SwfRunTest, ScriptErrorsAndWarningsGoToStandardErrorOnly) {
    // Key.isDown() has no argument, which gives a script error. Writing far past the array's end
    // gives a warning.
    const std::string movie = WriteMovie(
        "errors.swf", ScriptMovie({"trace(\"before\"); Key.isDown(); var a = []; a[100000000] = 1; trace(\"after\");"}));
    const Result r = RunLib({movie});
    EXPECT_EQ(r.code, swfrun::kExitOk);
    // Neither the error nor the warning stops the script: "after" is still traced, and both
    // messages reach standard error only.
    EXPECT_EQ(r.out, "before\nafter\n");
    EXPECT_NE(r.err.find("script error: Error: KeyIsDown needs one Argument"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("script warning: Warning: array index"), std::string::npos) << r.err;
}

TEST_F(SwfRunTest, AnEndlessScriptIsStoppedAndTheRunGoesOn) {
    const std::string movie =
        WriteMovie("endless.swf", ScriptMovie({"trace(\"in\"); while (true) { }", "trace(\"next frame\"); stop();"}));
    // The second frame runs after the endless loop is stopped, and the exit code stays ok.
    const Result r = RunLib({"--frames", "2", movie});
    EXPECT_EQ(r.code, swfrun::kExitOk);
    EXPECT_EQ(r.out, "in\nnext frame\n");
    EXPECT_NE(r.err, "") << "the interpreter says why it stopped the script";
}

// Pointer and key events reach a clip's handlers and the Key and Mouse listeners in the
// frame after the one they are listed under.
TEST_F(SwfRunTest, ScriptedInputReachesClipsAndListeners) {
    swf::Movie m = ScriptMovie({});
    // A 2000-twip square is 100 pixels. Placed at (2000, 2000) twips, it covers pixels 100 to 200
    // on both axes, so (150, 150) is on the box and (10, 10) is off it.
    m.Add(SquareShape(1, 2000, {0, 0, 255, 255}));
    // The sprite wraps the shape so that box is a clip that has handlers.
    m.Add(swf::DefineSprite(2, {Place(1, 1, nullptr, 0, 0), swf::ShowFrameTag()}));
    m.Add(Place(1, 2, "box", 2000, 2000));
    m.Add(Script("stop();"
                 "box.onPress = function() { trace(\"press\"); };"
                 "box.onRelease = function() { trace(\"release\"); };"
                 "box.onRollOver = function() { trace(\"over\"); };"
                 "box.onRollOut = function() { trace(\"out\"); };"
                 "var keys = {}; keys.onKeyDown = function() { trace(\"key \" + Key.getCode());"
                 " fscommand(\"key\", String(Key.getCode())); };"
                 "Key.addListener(keys);"
                 "var mouse = {}; mouse.onMouseDown = function() { trace(\"mouse down \" + _xmouse + \" \" + _ymouse); };"
                 "Mouse.addListener(mouse);"
                 "trace(\"ready\");"));
    m.Add(swf::ShowFrameTag());
    // Events listed under frame N reach the movie in frame N + 1, so 5 frames are needed for the
    // frame 4 keys. The keyup has no handler and traces nothing.
    const Result r = PlayWithInput("input", m,
                                   "# over the box, press and release on it, leave it, a key\n"
                                   "1 move 150 150\n"
                                   "2 down 150 150\n"
                                   "2 up 150 150 left\n"
                                   "3 move 10 10\n"
                                   "4 keydown 65\n"
                                   "4 keyup 65\n",
                                   5);
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    // The Mouse listener hears the press before the clip's onPress.
    EXPECT_EQ(r.out, "ready\nover\nmouse down 150 150\npress\nrelease\nout\nkey 65\n");
    // The key handler's fscommand goes to standard error, apart from its trace.
    EXPECT_EQ(r.err, "fscommand: key 65\n");
}

// A button's condition actions and a script's press handler on it run for scripted presses.
TEST_F(SwfRunTest, AScriptedPressOnAButtonRunsItsHandlers) {
    swf::ButtonTag button;
    button.id = 2;
    swf::ButtonRecord face;
    face.characterId = 1;
    // The single record shows shape 1 as the button's face and hit area, which lets the pointer
    // find the button.
    button.records = {face};
    // The condition bits: 0x01 roll over, 0x02 roll out, 0x04 press, 0x08 release.
    for (const auto& [bits, text] : std::vector<std::pair<uint16_t, const char*>>{
             {0x01, "button over"}, {0x02, "button out"}, {0x04, "button press"}, {0x08, "button release"}}) {
        swf::ButtonCondAction c;
        c.conditions = bits;
        c.actions = Compile("trace(\"" + std::string(text) + "\");");
        button.conditions.push_back(c);
    }
    swf::Movie m = ScriptMovie({});
    m.Add(SquareShape(1, 2000, {0, 128, 0, 255}));
    m.Add(swf::DefineButton(button));
    // At (6000, 2000) twips the 100-pixel square spans pixels 300 to 400 by 100 to 200, so (310,
    // 110) is on the button and (500, 500) is off it.
    m.Add(Place(1, 2, "btn", 6000, 2000));
    m.Add(Script("stop(); btn.onPress = function() { trace(\"onPress\"); fscommand(\"pressed\", this._name); };"));
    m.Add(swf::ShowFrameTag());
    const Result r = PlayWithInput("button", m, "1 move 310 110\n2 down 310 110\n2 up 310 110\n3 move 500 500\n", 4);
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    // On a press, the button's condition action runs before the script's onPress handler.
    EXPECT_EQ(r.out, "button over\nbutton press\nonPress\nbutton release\nbutton out\n");
    EXPECT_EQ(r.err, "fscommand: pressed btn\n");
}

TEST_F(SwfRunTest, TheDumpListsEachFramesDisplayLists) {
    swf::Movie m = ScriptMovie({});
    m.Add(SquareShape(1, 200, {255, 0, 0, 255}));
    // Inside the sprite the square sits at (20, 40) twips. The dump shows this as 1 2 in its
    // indented child line.
    m.Add(swf::DefineSprite(2, {Place(1, 1, nullptr, 20, 40), swf::ShowFrameTag()}));
    // Frame 1: a clip and a shape; frame 2: the clip moves, a second one comes; frame 3: the
    // first goes.
    m.Add(Place(1, 2, "a", 200, 400));
    m.Add(Place(3, 1, nullptr, 0, 0));
    m.Add(swf::ShowFrameTag());
    // Moves depth 1 without a new id, so "a" keeps its creation frame 1 and its position becomes
    // 15 20.
    m.Add(Place(1, std::nullopt, nullptr, 300, 400, true));
    m.Add(Place(2, 2, "b", 0, 0));
    m.Add(swf::ShowFrameTag());
    // Removing depth 1 in frame 3 drops "a" and its child from that frame's list.
    m.Add(swf::RemoveObject2(1));
    // stop() keeps the playhead on frame 3, so the dump ends with that frame's lists.
    m.Add(Script("stop();"));
    m.Add(swf::ShowFrameTag());
    const std::string movie = WriteMovie("dump.swf", m);
    const Result r = RunLib({"--frames", "3", "--dump", PathOf("dump.txt"), movie});
    ASSERT_EQ(r.code, swfrun::kExitOk) << r.err;
    // Create frames count from 1, as the "frame K" lines do.
    EXPECT_EQ(testsupport::ReadFileText(PathOf("dump.txt")),
              "frame 1\n"
              "level 0\n"
              "  -16383 2 a 1 0 0 1 10 20 1\n"
              "    -16383 1 - 1 0 0 1 1 2 1\n"
              "  -16381 1 - 1 0 0 1 0 0 1\n"
              "frame 2\n"
              "level 0\n"
              "  -16383 2 a 1 0 0 1 15 20 1\n"
              "    -16383 1 - 1 0 0 1 1 2 1\n"
              "  -16382 2 b 1 0 0 1 0 0 2\n"
              "    -16383 1 - 1 0 0 1 1 2 1\n"
              "  -16381 1 - 1 0 0 1 0 0 1\n"
              "frame 3\n"
              "level 0\n"
              "  -16382 2 b 1 0 0 1 0 0 2\n"
              "    -16383 1 - 1 0 0 1 1 2 1\n"
              "  -16381 1 - 1 0 0 1 0 0 1\n");
}

TEST_F(SwfRunTest, TheGameCallsAMovieFunctionWithTypedArguments) {
    WriteFile("data.as",
              "var win = {};\n"
              "win.setData = function(n, name, flag) {\n"
              "    trace(\"setData \" + n + \" \" + name + \" \" + flag);\n"
              "    fscommand(\"data\", n + \",\" + name + \",\" + flag);\n"
              "    return n * 2;\n"
              "};\n"
              "stop();\n");
    std::string messages;
    ASSERT_EQ(swf::RunSwfc({"-o", PathOf("data.swf"), PathOf("data.as")}, messages), swf::SwfcWritten) << messages;
    Result r;
    const swfrun::Streams streams{[&](std::string_view t) { r.out += t; }, [&](std::string_view t) { r.err += t; }};
    // A Session is driven step by step here, rather than through RunCommandLine, so the root can
    // be called directly between frames.
    swfrun::Session session(streams);
    swfrun::Options options;
    options.moviePath = PathOf("data.swf");
    ASSERT_EQ(session.Load(options), swfrun::kExitOk) << r.err;
    // Frame 1 must run before the call, since its script is what creates win.setData.
    ASSERT_TRUE(session.RunFrame());
    // As the game calls its movies: a path, a pattern and the values it converts.
    const char* answer = session.Root()->InvokeText("_root.win.setData", "%d,%ls,%b", 7, u"\uD55C\uAE00", 1);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "14");
    // The UTF-16 argument reaches the trace, and standard output, as UTF-8.
    EXPECT_EQ(r.out, "setData 7 \xED\x95\x9C\xEA\xB8\x80 true\n");
    EXPECT_EQ(r.err, "fscommand: data 7,\xED\x95\x9C\xEA\xB8\x80,true\n");
    // Calling a path with no function behind it answers null rather than text.
    EXPECT_EQ(session.Root()->InvokeText("_root.win.noSuchFunction", ""), nullptr);

    // The same call from the command line, after frame 1 and again after frame 2.
    const Result cli = RunProgram({"--frames", "2", "--invoke", "1", "_root.win.setData", "%d,%ls,%b", "5",
                                   "\xC3\xA9t\xC3\xA9", "true", "--invoke", "2", "_root.win.missing", "%s", "x",
                                   "--invoke", "2", "win.setData", "%d,%s,%b", "-1", "a b", "0", PathOf("data.swf")});
    EXPECT_EQ(cli.code, swfrun::kExitOk) << cli.err;
    // Each call prints "invoke: " and its answer on standard output, and a missing function prints
    // null. -1 x 2 gives -2, and "0" for %b gives false.
    EXPECT_EQ(cli.out,
              "setData 5 \xC3\xA9t\xC3\xA9 true\ninvoke: 10\ninvoke: null\nsetData -1 a b false\ninvoke: -2\n");
    EXPECT_EQ(cli.err, "fscommand: data 5,\xC3\xA9t\xC3\xA9,true\nfscommand: data -1,a b,false\n");
}

TEST_F(SwfRunTest, AMovieLoadsAnotherMovieAndAVariablesFileFromItsFolder) {
    // Both file names are relative, so the runner finds them in the folder of the movie that loads
    // them.
    WriteMovie("second.swf", ScriptMovie({"trace('second ' + _level0.marker); stop();"}));
    WriteFile("vars.txt", "greeting=hello%20there&count=3");
    const std::string main = WriteMovie(
        "main.swf", ScriptMovie({"var marker = 'm'; loadMovieNum('second.swf', 1); loadVariablesNum('vars.txt', 0);",
                                 "trace('read ' + greeting + ' ' + count); stop();"}));
    // Three frames give the loads time to finish. The second movie traces a marker that the first
    // set before it called loadMovieNum.
    const Result r = RunLib({"--frames", "3", main});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    // In the variables file, %20 is decoded to a space and count arrives as 3.
    EXPECT_EQ(r.out, "second m\nread hello there 3\n");
}

TEST_F(SwfRunTest, AScreenshotShowsTheMoviesRectangle) {
    // A 64 x 48 stage on white with a blue 20 x 10 rectangle at (8, 12).
    swf::Movie m = ScriptMovie({});
    // 64 x 48 pixels is 1280 x 960 twips.
    m.stage = swf::Rect{0, 64 * 20, 0, 48 * 20};
    m.Add(swf::SetBackgroundColor({255, 255, 255, 255}));
    swf::ShapeTag t;
    t.id = 1;
    t.version = 3;
    // 400 x 200 twips is the 20 x 10 pixel rectangle. Placed at (160, 240) twips, it has its
    // corner at pixel (8, 12).
    t.bounds = t.edgeBounds = {0, 400, 0, 200};
    t.shape.fills = {swf::FillStyle::Solid({0, 0, 255, 255})};
    t.shape.records = {swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt), swf::ShapeRecord::Move(0, 0),
                       swf::ShapeRecord::Line(400, 0), swf::ShapeRecord::Line(0, 200), swf::ShapeRecord::Line(-400, 0),
                       swf::ShapeRecord::Line(0, -200)};
    m.Add(swf::DefineShape(t));
    m.Add(Place(1, 1, nullptr, 160, 240));
    m.Add(swf::ShowFrameTag());
    const std::string movie = WriteMovie("rect.swf", m);
    const std::string shot = PathOf("shot.png");
    // The software rasteriser lets the screenshot be drawn without a display.
    gltest::ForceSoftwareRasteriser();
    const Result r = RunLib({"--screenshot", "1", shot, movie});
    // With no OpenGL context the runner refuses the screenshot as a usage error. The test is
    // skipped then, unless the environment requires GL.
    if (r.code == swfrun::kExitUsage && r.err.find("no OpenGL context") != std::string::npos) {
        if (gltest::GlRequired()) FAIL() << r.err;
        GTEST_SKIP() << "swfrun screenshot skipped: " << r.err;
    }
    ASSERT_EQ(r.code, swfrun::kExitOk) << r.err;
    EXPECT_EQ(r.out, "");
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = gltest::ReadPngRgb(shot, &width, &height);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 48u);
    // Pixels are packed RGB, 3 bytes each, in rows of 64.
    auto at = [&](int x, int y) { return &pixels[(size_t(y) * 64 + size_t(x)) * 3]; };
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Edge pixels may be blended by anti-aliasing; the rest is exact within a little.
            const bool inside = x >= 8 && x < 28 && y >= 12 && y < 22;
            // The edge band is the ring of pixels within one of the rectangle's border, on both
            // sides. For x that is 7 to 28, leaving out 9 to 26, and the same on y. These pixels
            // are not checked.
            const bool edge = (x >= 7 && x <= 28 && y >= 11 && y <= 22) && !(x >= 9 && x < 27 && y >= 13 && y < 21);
            if (edge) continue;
            const uint8_t* px = at(x, y);
            const int want[3] = {inside ? 0 : 255, inside ? 0 : 255, 255};
            // Every other pixel must be within 4 of pure blue inside the rectangle or white
            // outside it.
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(px[c], want[c], 4) << "pixel " << x << "," << y << " channel " << c;
        }
}

// Programs of the script language compiled by swfc and run by the program: each traces
// what the language's rules give.
TEST_F(SwfRunTest, ScriptProgramsTraceWhatTheLanguageGives) {
    struct Case {
        const char* name;
        int version;
        const char* source;
        const char* out;
    } cases[] = {
        {"a closure keeps its variables after the outer call returned", 8,
         "function counter() { var n = 0; return function() { n++; return n; }; }\n"
         "var a = counter(); var b = counter(); a(); a(); b();\n"
         "trace(a() + \" \" + b());\n",
         "3 2\n"},
        {"a method of an object literal sees the object as this", 8,
         "var o = {x: 5, get: function() { return this.x; }, twice: function() { return this.get() * 2; }};\n"
         "trace(o.get()); trace(o.twice());\n",
         "5\n10\n"},
        {"this in a method of a constructed object, and in a borrowed method", 8,
         "function P(v) { this.v = v; }\n"
         "P.prototype.show = function() { return \"v=\" + this.v; };\n"
         "var p = new P(7); var q = {v: \"q\", show: p.show};\n"
         "trace(p.show()); trace(q.show());\n",
         "v=7\nv=q\n"},
        {"operands are evaluated from left to right", 8,
         "var s = \"\";\n"
         "function f(tag, value) { s += tag; return value; }\n"
         "var r = f(\"a\", 1) + f(\"b\", 2) * f(\"c\", 3);\n"
         "trace(s + \" \" + r);\n",
         "abc 7\n"},
        // Exponents have three digits, as the movies' own platform wrote them.
        {"numbers as text", 8,
         "trace(1 / 3); trace(2 / 3); trace(0.1 + 0.2); trace(5); trace(-2.5); trace(1 / 0); trace(-1 / 0);\n"
         "trace(0 / 0); trace(123456789012345678); trace(1e-7);\n",
         "0.33333333333333\n0.66666666666667\n0.3\n5\n-2.5\nInfinity\n-Infinity\nNaN\n1.2345678901235e+017\n1e-007\n"},
        {"strings and numbers meet", 8,
         "trace(\"5\" + 3); trace(\"5\" - 3); trace(\"5\" * \"2\"); trace(true + 1); trace(\"a\" + 1 + 2); trace(1 + 2 + \"a\");\n",
         "53\n2\n10\n2\na12\n3a\n"},
        {"undefined as text from version 7", 8, "var u; trace(u + \"x\"); trace(\"[\" + u + \"]\");\n",
         "undefinedx\n[undefined]\n"},
        {"undefined as text before version 7", 6, "var u; trace(u + \"x\"); trace(\"[\" + u + \"]\");\n", "x\n[]\n"},
        {"names are case-blind before version 7", 6,
         "var Score = 3; trace(score); var o = {Name: \"n\"}; trace(o.name);\n", "3\nn\n"},
        {"names are exact from version 7", 8,
         "var Score = 3; trace(score); var o = {Name: \"n\"}; trace(o.name); trace(Score);\n",
         "undefined\nundefined\n3\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A numbered stem gives each case its own source and movie, so no case reads another's
        // file.
        const std::string stem = "program" + std::to_string(++index);
        WriteFile(stem + ".as", c.source);
        std::string messages;
        // The case's file version goes to swfc. It decides how undefined becomes text and whether
        // names are case-blind.
        ASSERT_EQ(swf::RunSwfc({"--swf-version", std::to_string(c.version), "-o", PathOf(stem + ".swf"),
                                PathOf(stem + ".as")},
                               messages),
                  swf::SwfcWritten)
            << messages;
        // With no --frames option, only frame 1 runs. That frame holds the whole program.
        const Result r = RunProgram({PathOf(stem + ".swf")});
        EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// Fonts: an embedded font loads without a message, and a font imported from a second movie
// beside the first (a relative URL) binds; a missing font movie is reported.
TEST_F(SwfRunTest, EmbeddedAndImportedFontsLoadQuietly) {
    swf::FontTag font;
    font.id = 1;
    font.name = "RunnerSans";
    std::string error;
    // The glyphs for 'A', 'b' and '1' are read from the system font at this path. The test fails
    // if it cannot be loaded.
    ASSERT_TRUE(swf::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {'A', 'b', '1'}, font, error))
        << error;
    swf::Movie fonts = ScriptMovie({});
    fonts.Add(swf::DefineFont2(font));
    // Exporting id 1 under the font's name lets another movie import it by that name.
    fonts.Add(swf::ExportAssets({{1, "RunnerSans"}}));
    fonts.Add(Script("trace(\"fonts\");"));
    fonts.Add(swf::ShowFrameTag());
    const std::string fontMovie = WriteMovie("fonts.swf", fonts);
    Result r = RunLib({fontMovie});
    EXPECT_EQ(r.code, swfrun::kExitOk);
    EXPECT_EQ(r.out, "fonts\n");
    EXPECT_EQ(r.err, "");

    for (const char* url : {"fonts.swf", "nofonts.swf"}) {
        SCOPED_TRACE(url);
        swf::Movie user = ScriptMovie({});
        // Imports the font under id 5 from a URL relative to user.swf's folder. fonts.swf was
        // written there; nofonts.swf never is.
        user.Add(swf::ImportAssets(url, {{5, "RunnerSans"}}));
        user.Add(Script("trace(\"user\");"));
        user.Add(swf::ShowFrameTag());
        const std::string userMovie = WriteMovie("user.swf", user);
        r = RunLib({userMovie});
        if (std::string(url) == "fonts.swf") {
            EXPECT_EQ(r.code, swfrun::kExitOk);
            EXPECT_EQ(r.out, "user\n");
            EXPECT_EQ(r.err, "");
        } else {
            // Only the naming of the missing movie is checked, not the exit code or standard
            // output.
            EXPECT_NE(r.err.find("nofonts.swf"), std::string::npos) << r.code << " " << r.err;
        }
    }
}

TEST_F(SwfRunTest, AFrameScriptReadsTheStaticTextsOfItsClip) {
    swf::FontTag font;
    font.id = 1;
    font.name = "RunnerSans";
    const std::vector<uint16_t> codes = {' ', 'H', 'W', 'd', 'e', 'l', 'o', 'r'};
    std::string error;
    ASSERT_TRUE(swf::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", codes, font, error)) << error;
    // A run of the text at y, its glyphs at the font's advances for 12 pixels.
    auto run = [&](const std::string& text, int16_t y) {
        swf::TextRecord r;
        r.fontId = 1;
        // 240 twips is the 12-pixel height.
        r.textHeight = 240;
        r.xOffset = 0;
        r.yOffset = y;
        for (char c : text) {
            // Each glyph index is the character's position in codes, which is also the order in
            // which LoadFontFace was given them.
            const uint32_t index = uint32_t(std::find(codes.begin(), codes.end(), uint16_t(c)) - codes.begin());
            // Advances are in the font's 1024-unit em square, scaled to the 240-twip height.
            r.glyphs.emplace_back(index, font.glyphs[index].advance * 240 / 1024);
        }
        return r;
    };
    auto text = [&](uint16_t id, std::vector<swf::TextRecord> records) {
        swf::TextTag t;
        t.id = id;
        t.version = 2;
        t.bounds = {0, 4000, 0, 1000};
        t.records = std::move(records);
        return swf::DefineText(t);
    };
    swf::Movie m = ScriptMovie({});
    m.Add(swf::DefineFont2(font));
    // One text with two runs, at y 300 and y 600. The second text, with one run, is placed lower,
    // at (200, 2000) twips.
    m.Add(text(2, {run("Hello", 300), run("World", 600)}));
    m.Add(text(3, {run("red", 300)}));
    m.Add(Place(1, 2, nullptr, 200, 200));
    m.Add(Place(2, 3, nullptr, 200, 2000));
    // findText counts characters across both texts: "oW" spans the end of "Hello" and the start of
    // "World", at index 4 with case matching. "RED" without case matching finds "red" at index 10.
    m.Add(Script("var s = _root.getTextSnapshot(); trace(s.getCount()); trace(s.getText(0, s.getCount(), true));"
                 "trace(s.findText(0, 'oW', true)); trace(s.findText(0, 'RED', false));"
                 "s.setSelected(3, 7, true); trace(s.getSelectedText(true)); trace(s.getSelected(10, 12));"));
    m.Add(swf::ShowFrameTag());
    const Result r = RunProgram({WriteMovie("static.swf", m)});
    EXPECT_EQ(r.code, swfrun::kExitOk) << r.err;
    // 13 is 5 + 5 + 3 characters. Selecting 3 to 7 covers "lo" and "Wo", which come out on
    // separate lines. Nothing in 10 to 12 is selected.
    EXPECT_EQ(r.out, "13\nHello\nWorldred\n4\n10\nlo\nWo\nfalse\n");
    EXPECT_EQ(r.err, "");
}

// Truncated and bit-flipped movies through the runner: each loads and runs or is refused
// with exit code 3, never a crash.
TEST_F(SwfRunTest, DamagedMoviesRunOrAreRefused) {
    swf::Movie m = ScriptMovie({"var o = {a: 1}; for (var k in o) { trace(k); }", "trace(\"two\");"});
    m.Add(SquareShape(1, 400, {0, 255, 0, 255}));
    m.Add(Place(1, 1, "s", 100, 100));
    m.Add(swf::ShowFrameTag());
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(m.Build(good, error)) << error;
    const std::string path = PathOf("damaged.swf");
    // Writes the damaged bytes over the same file each time. A refused movie must still leave
    // standard output empty.
    auto runBytes = [&](const std::vector<uint8_t>& bytes) {
        WriteFile("damaged.swf", std::string(bytes.begin(), bytes.end()));
        const Result r = RunLib({"--frames", "3", path});
        EXPECT_TRUE(r.code == swfrun::kExitOk || r.code == swfrun::kExitMovie) << r.code << " " << r.err;
        if (r.code == swfrun::kExitMovie) {
            EXPECT_EQ(r.out, "");
        }
    };
    // Every seventh prefix length from 0, including the empty file.
    for (size_t cut = 0; cut < good.size(); cut += 7) runBytes(std::vector<uint8_t>(good.begin(), good.begin() + cut));
    uint32_t x = 99;
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int flips = 0; flips < 2; ++flips) {
            x = x * 1103515245u + 12345u;
            // The offset skips the first 8 bytes (the signature, version and file length), so each
            // flip lands in the movie's body. The bit to flip comes from bits 4 and up of the
            // state.
            bytes[8 + (x >> 8) % (bytes.size() - 8)] ^= uint8_t(1u << ((x >> 4) % 8));
        }
        runBytes(bytes);
    }
}

// The input file's grammar: every event form, and the bad lines with their numbers.
TEST(SwfRunInput, ParsesEveryEventAndRefusesBadLines) {
    std::vector<swfrun::ScriptedEvent> events;
    size_t line = 0;
    std::string error;
    // Comments, blank lines, a tab before a comment and a "\r\n" ending all parse. The 10 lines
    // give 8 events.
    ASSERT_TRUE(swfrun::ParseInput("# scripted input\n"
                                   "1 move 10 20.5\n"
                                   "\n"
                                   "2 down 1 2\t# left by default\n"
                                   "2 up 1 2 right\r\n"
                                   "3 down 0 0 middle\n"
                                   "3 wheel 5 6 -3\n"
                                   "4 keydown 65 0x10\n"
                                   "4 keyup 0x41\n"
                                   "5 char 0xAC00\n",
                                   &events, &line, &error))
        << line << ": " << error;
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].frame, 1u);
    EXPECT_EQ(events[0].event.type, GmvInputEvent::MouseMove);
    EXPECT_EQ(events[0].event.x, 10.0f);
    EXPECT_EQ(events[0].event.y, 20.5f);
    EXPECT_EQ(events[1].event.type, GmvInputEvent::MouseDown);
    // Buttons are numbered left 0, right 1, middle 2, and left is the default when none is named.
    EXPECT_EQ(events[1].event.button, 0u);
    EXPECT_EQ(events[2].event.type, GmvInputEvent::MouseUp);
    EXPECT_EQ(events[2].event.button, 1u);
    EXPECT_EQ(events[3].event.button, 2u);
    EXPECT_EQ(events[4].event.type, GmvInputEvent::MouseWheel);
    EXPECT_EQ(events[4].event.wheelDelta, -3.0f);
    EXPECT_EQ(events[5].event.type, GmvInputEvent::KeyDown);
    EXPECT_EQ(events[5].event.keyCode, 65u);
    EXPECT_EQ(events[5].event.modifiers, 0x10);
    EXPECT_EQ(events[6].event.type, GmvInputEvent::KeyUp);
    EXPECT_EQ(events[6].event.keyCode, 0x41u);
    EXPECT_EQ(events[7].event.type, GmvInputEvent::Character);
    EXPECT_EQ(events[7].event.keyCode, 0xAC00u);

    struct Bad {
        const char* text;
        size_t line;
        const char* message;
    } bad[] = {
        {"move 1 2\n", 1, "bad frame 'move'"},
        {"0 move 1 2\n", 1, "bad frame '0'"},
        {"1\n", 1, "expected FRAME EVENT ARGS"},
        {"1 move 1\n", 1, "'move' takes X Y"},
        {"\n\n1 move x 2\n", 3, "bad position"},
        {"1 down 1 2 side\n", 1, "unknown button 'side'"},
        {"1 wheel 1 2\n", 1, "'wheel' takes X Y DELTA"},
        {"1 keydown 300\n", 1, "bad key code '300'"},
        {"1 keydown 65 256\n", 1, "bad modifier byte '256'"},
        {"1 keyup 65 1\n", 1, "'keyup' takes VK"},
        {"1 char 0xD800\n", 1, "bad character"},
        {"1 char 0x110000\n", 1, "bad character"},
        {"1 move nan 2\n", 1, "bad position"},
        {"99999999999 move 1 2\n", 1, "bad frame"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        // The events vector is reused across cases; only the result, the line and the message are
        // checked.
        EXPECT_FALSE(swfrun::ParseInput(b.text, &events, &line, &error));
        EXPECT_EQ(line, b.line);
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

// Values a window would hand over: a character beyond U+FFFF as its two surrogates, a layout
// by its hexadecimal handle with or without "0x".
TEST(SwfRunInput, CharactersAndLayoutsArriveAsAWindowHandsThemOver) {
    const struct {
        const char* line;
        std::vector<uint32_t> values;  // the characters, or the layout handle
    } cases[] = {
        {"1 char 0x1F600", {0xD83D, 0xDE00}},
        {"1 char 66376", {0xD800, 0xDF48}},
        {"1 char 0x10FFFF", {0xDBFF, 0xDFFF}},
        {"1 char 0xFFFF", {0xFFFF}},
        {"1 ime layout E0010412", {0xE0010412}},
        {"1 ime layout 0xe0010411", {0xE0010411}},
        {"1 ime layout 04090409", {0x04090409}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<swfrun::ScriptedEvent> events;
        size_t line = 0;
        std::string error;
        ASSERT_TRUE(swfrun::ParseInput(c.line, &events, &line, &error)) << error;
        ASSERT_EQ(events.size(), c.values.size());
        for (size_t i = 0; i < events.size(); ++i) {
            // A layout step carries its handle in ime.value, and a character carries its code in
            // the event's keyCode.
            const bool layout = events[i].ime.kind == swfrun::ImeStep::Layout;
            EXPECT_EQ(layout ? uint32_t(events[i].ime.value) : events[i].event.keyCode, c.values[i]);
            if (!layout) {
                EXPECT_EQ(events[i].event.type, GmvInputEvent::Character);
            }
        }
    }
}

// Truncated and bit-flipped input files: each line is an error or an event, never a crash.
TEST(SwfRunInput, DamagedFilesGiveAnErrorOrEvents) {
    const std::string text =
        "1 move 10 20\n2 down 1 2 left\n2 up 1 2\n3 wheel 5 6 -3\n4 keydown 65 0x10\n4 keyup 65\n5 char 0xAC00\n";
    std::vector<swfrun::ScriptedEvent> events;
    size_t line = 0;
    std::string error;
    // Every prefix, including the whole text, is parsed only to show that nothing crashes. The
    // results are ignored.
    for (size_t cut = 0; cut <= text.size(); ++cut) swfrun::ParseInput(text.substr(0, cut), &events, &line, &error);
    uint32_t x = 7;
    // A fixed seed repeats the same 2000 damaged texts on every run, with three bit flips anywhere
    // in each.
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = text;
        for (int flips = 0; flips < 3; ++flips) {
            x = x * 1103515245u + 12345u;
            damaged[(x >> 8) % damaged.size()] ^= char(1u << ((x >> 4) % 8));
        }
        // A refused text must name a line from 1 up and give a message.
        if (!swfrun::ParseInput(damaged, &events, &line, &error)) {
            EXPECT_GE(line, 1u);
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
