#pragma once
// netprobe: the client's real network client, socket sink, sockets, packet sender and the
// game object's connection part, driven every 10 ms on the real clock against a server,
// with a minimal lobby, window manager and zone of the probe's own that print what they
// are given. One line per event on standard output; the last line is the result.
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

enum class Step { ServerList, CharList, Zone, Started, Exited };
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
};

// The command line without the program name; false with the reason (a bad argument, or a
// table file that cannot be read or has the wrong size).
bool ParseArgs(const std::vector<std::string>& args, Options* options, std::string* error);
// Runs the probe, printing to `out`; the exit code.
int Run(const Options& options, std::FILE* out);

}  // namespace netprobe
