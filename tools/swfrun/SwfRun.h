#pragma once
// swfrun: plays one movie without a window, as the game sets up and drives its movies.
//
//   swfrun [--frames N] [--input FILE] [--dump FILE] [--screenshot FRAME OUT.png]
//          [--invoke FRAME PATH FORMAT [ARG...]]... MOVIE.swf
//
// The movie's trace lines go to standard output, one per line and nothing else; whatever
// else the runner or the player says goes to standard error: loader and script messages
// prefixed with their kind ("error: ", "warning: ", "message: ", "script error: ",
// "script warning: ") and every FSCommand but "quit" as "fscommand: COMMAND ARGS".
//
// Frame 1 is the first tick of 0 seconds; each later frame is one tick of exactly the
// movie's frame time, after the platform clock moved by the same time: after N ticks movie
// time is N x frame time, cut to whole milliseconds only then (getTimer reads it). FSCommand
// "quit" ends the run after the frame that sent it.
//
//   --frames N        run frames 1 to N (default 1)
//   --input FILE      lines "FRAME EVENT ARGS", delivered after frame FRAME ran:
//                       move X Y | down X Y [left|right|middle] | up X Y [left|right|middle]
//                       wheel X Y DELTA | keydown VK [MODIFIERS] | keyup VK | char CODEPOINT
//                       ime layout HKL | ime compose TEXT [CURSOR [ATTRS]] | ime insert CHAR
//                       ime result TEXT | ime end | ime open 0|1 | ime mode HEX
//                       ime char CODEPOINT | ime candidates SEL PAGESTART PAGESIZE ITEM...
//                       ime close-candidates
//                     (pixels of the stage; Windows key codes; MODIFIERS the event record's
//                     modifier byte; numbers in decimal or 0x hexadecimal, HKL and HEX in
//                     hexadecimal with or without 0x; "#" starts a comment). A character
//                     beyond U+FFFF arrives as its two surrogates, as from a window. HKL is
//                     one of the installed layouts 04090409 (US), E0010412 (Korean),
//                     E0010411 (Japanese), E0080404 and E00E0804 (Chinese).
//                     "ime" lines are steps of the system's input method: with
//                     any of them the run has a hidden window whose input-method manager
//                     composes into the focused text field. TEXT and CHAR are UTF-8 words
//                     in which \s is a space, \uXXXX a UTF-16 unit and \\ a backslash;
//                     ATTRS one digit 0 to 4 per UTF-16 unit
//   --dump FILE       after each frame: "frame K", then per level the line "level" and its
//                     number, and one line per character, indented two spaces per nesting:
//                     depth (as scripts see it), character id, instance name or "-", matrix
//                     a b c d tx ty (tx, ty in pixels), create frame (counted from 1, as K is)
//   --screenshot FRAME OUT.png
//                     draws frame FRAME through the movie renderer on the OpenGL backend at
//                     the stage size and saves it as PNG
//   --invoke FRAME PATH FORMAT [ARG...]
//                     after frame FRAME, calls the function at PATH with the arguments as
//                     FORMAT converts them and writes "invoke: RESULT" (or "invoke: null"
//                     when there is no such function) on standard output after the call's
//                     trace lines; ARGs are as many as FORMAT's conversions
//
// --screenshot and --invoke name frames up to N; a dump file that cannot be written is a bad
// command line too.
//
// Exit codes: 0 the frames ran (or the movie quit); 2 a bad command line or input file, or
// no OpenGL context for --screenshot; 3 the movie cannot be opened or does not load
// ("swfrun: FILE: reason" on standard error, nothing on standard output).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "movieplayer/core/GmvInputEvent.h"

class GmvMovieRoot;

namespace swfrun {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitMovie = 3;

// A call of a movie's function after a frame, as the game makes it: the pattern's
// conversions ("%d", "%f", "%hf", "%s", "%ls", "%b") say how each argument's text is read.
struct Invocation {
    uint32_t frame = 0;
    std::string path;
    std::string format;
    std::vector<std::string> args;
};

struct Options {
    uint32_t frames = 1;
    std::string inputPath;
    std::string dumpPath;
    uint32_t screenshotFrame = 0;  // 0: no screenshot
    std::string screenshotPath;
    std::string moviePath;
    std::vector<Invocation> invocations;
};

// Where a run writes: `out` gets the trace lines, `err` everything else. Each call carries
// whole lines.
struct Streams {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};

// The command line without the program name; false with the message (no trailing newline).
bool ParseCommandLine(const std::vector<std::string>& args, Options* options, std::string* error);

// The keyboard layouts of the runner's window: those a player of the game's languages has
// installed. An "ime layout" line names one of them.
struct RunnerLayout {
    uint32_t hkl;
    const char* text;
    const char* imeFile;  // empty for a plain layout
};
extern const RunnerLayout kRunnerLayouts[5];

// One step of the system's input method, from an "ime" line.
struct ImeStep {
    enum Kind { None, Layout, Compose, Insert, Result, End, Open, Mode, Char, Candidates, CloseCandidates };
    Kind kind = None;
    std::u16string text;
    int32_t cursor = -1;
    std::vector<uint8_t> attributes;
    uint64_t value = 0;
    // Candidates: selection, page start and page size, then the items.
    uint32_t selection = 0, pageStart = 0, pageSize = 0;
    std::vector<std::u16string> items;
};

struct ScriptedEvent {
    uint32_t frame = 0;
    GmvInputEvent event;
    ImeStep ime;
};
// The input file's text; false with the number of the bad line and the message.
bool ParseInput(std::string_view text, std::vector<ScriptedEvent>* events, size_t* badLine, std::string* error);

// The dump lines of every level of the movie after frame `frame`.
std::string DumpDisplayLists(GmvMovieRoot& root, uint32_t frame);

// One run, frame by frame, for the program and for tests that talk to the movie between
// frames as the game does.
class Session {
public:
    explicit Session(const Streams& streams);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sets up the loader as the game does and loads the movie: 0, or the exit code with its
    // message written.
    int Load(const Options& options);
    // Runs the next frame with its dump, screenshot and calls; false when the run is over
    // (the movie quit or the screenshot failed).
    bool RunFrame();
    // Gives the movie a hidden window and the input-method manager over it, as the game
    // does; false with the reason written when the window system cannot start.
    bool StartInputMethod();
    // Carries out the step and hands the window's messages to the movie.
    void ApplyImeStep(const ImeStep& step);
    uint32_t FramesRun() const;
    bool HasQuit() const;
    int Status() const;
    // The playing movie after a successful Load.
    GmvMovieRoot* Root() const;

private:
    void Invoke(const Invocation& call);
    // Hands every queued window message to the window procedure.
    void PumpWindow();
    struct State;
    std::unique_ptr<State> s_;
};

// Runs the movie as the options say; the result is the exit code.
int Run(const Options& options, const Streams& streams);
// ParseCommandLine, then Run; usage errors go to `err` with the usage text.
int RunCommandLine(const std::vector<std::string>& args, const Streams& streams);
const char* Usage();

}  // namespace swfrun
