#pragma once
// netprobe: the client's real network client, socket sink, sockets, packet sender and the
// game object's connection part, driven every 10 ms on the real clock against a server,
// with a minimal lobby, window manager and zone of the probe's own that print what they
// are given. One line per event on standard output; the last line is the result.
//
// With --client-folder the game object is made on that folder as the client's process
// entry makes it (its start-up with the engine, the world and the data paths, on OpenGL
// where it opens, else on the recording render system), the frame runs whole, and flow 4 is
// the real game zone: its moves, loading, fades and start print their own lines.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace netprobe {

constexpr int kExitReached = 0;
constexpr int kExitRefused = 1;
constexpr int kExitFailed = 2;
constexpr int kExitUsage = 3;

extern const char kUsage[];

enum class Step { ServerList, CharList, Zone, Started, Exited, Loaded, Moved };
const char* StepName(Step step);

struct Options {
    std::string host;
    uint16_t port = 0;
    bool pcAuth = false;
    std::u16string account;
    std::u16string password;
    bool haveServerId = false;
    uint32_t serverId = 0;
    bool haveCharacter = false;
    uint32_t character = 0;
    std::string charPassword;
    Step until = Step::Started;
    std::string cipher = "rsa";
    std::vector<uint8_t> socketKeyTable;
    std::vector<uint8_t> cipherTable;
    uint8_t startCategory = 51;
    uint8_t startSubId = 31;
    bool haveLanguage = false;
    int32_t language = 0;
    uint32_t waitMs = 15000;
    uint32_t stayMs = 0;
    // The client folder the game is made on (empty: the probe's own objects only).
    std::string clientFolder;
    // The last frame drawn, as a PNG (with the client folder, on OpenGL).
    std::string png;
};

// The command line without the program name; false with the reason (a bad argument, or a
// table file that cannot be read or has the wrong size).
bool ParseArgs(const std::vector<std::string>& args, Options* options, std::string* error);
// Runs the probe, printing to `out`; the exit code.
int Run(const Options& options, std::FILE* out);

}  // namespace netprobe
