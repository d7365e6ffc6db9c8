#pragma once
// The enginerun command line:
//   enginerun [--profile sm3|sm2|ps14|nodevice] [--frames N] [--lose-device-at N]
//             [--log FILE] [--calls FILE] [--opengl] [--screenshot FILE.jpg]
// starts the engine as the game does (application object, engine log, engine start, the
// default render window, Continue) on the headless window and the recording render system
// scripted by the profile (EngineProfiles.h; sm3 by default), runs N frames (60 by default)
// on the driven clock at 60 frames a second, and shuts down. Standing in for the world,
// each frame binds viewport 0 of the default window (the whole window) and runs BeginScene
// and EndScene before the application's frame. --lose-device-at N loses the device before
// frame N (counting from 0) and allows its reset one frame later. --log names the engine
// log file (default "QelGame.log"), --calls writes the device calls the recording system
// recorded, one a line. --opengl draws through the OpenGL system instead of a profile
// (headless), with the frame-rate lines shown; --screenshot writes the last frame as a
// JPEG before it is presented.
//
// Exit status: the engine's: 0 after a normal shutdown, 1 when the render window cannot be
// made, 2 when the device lacks pixel shader 2.0; 64 for a bad command line (the usage on
// the error stream), 3 when a file cannot be written or the OpenGL system cannot be opened.
#include <string>
#include <vector>

namespace enginerun {

constexpr int kUsageExit = 64;
constexpr int kFailureExit = 3;

struct Options {
    std::string profile = "sm3";
    int frames = 60;
    int loseDeviceAt = -1;
    std::string logFile = "QelGame.log";
    std::string callsFile;
    bool opengl = false;
    std::string screenshot;
};

// False with the reason for a bad command line; `help` is set for --help.
bool ParseArgs(const std::vector<std::string>& args, Options* options, bool* help, std::string* error);
const char* Usage();
// Runs the engine; the start-up failures end the process with their exit codes.
int Run(const Options& options, std::string& err);
int RunEngineRun(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace enginerun
