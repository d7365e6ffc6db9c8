#pragma once
// netreplay [--local-key K] FILE: runs a packet script through the client's real receive
// loop, dispatcher and received-action playback, with the platform clock driven by the
// script in 10 ms ticks (local times 0, 10, 20 ...), and prints one line per event:
//
//   dispatch CAT/SUB key=K tick=T clock=C length=L   a packet the dispatcher is given
//                                                    (key and tick "-" for flags 0; the
//                                                    clock is the playback's, "-" before
//                                                    its first tick)
//   pose key=K x=X z=Z angle=A reached=R             a character placed by the playback
//   drop CAT/SUB length=L REASON                     a packet refused ("short min=N",
//                                                    "no-zone")
//   BUFFERING.. Ok, BUFFER UNDERRUN [B:N] ...        the jitter buffer's trace lines
//   chat, announce, dialog, ...                      what the handlers show in the
//                                                    interface (ReplayWindows.h; game
//                                                    messages as their ids)
//
// The script is text, one packet per line: the local time in milliseconds at which it
// arrives, then its bytes in hex as they stand after the key stream (header word
// included; pairs of digits, spaces between pairs allowed). "#" starts a comment; blank
// lines are skipped. A packet is received in the first tick whose time is at or after its
// own; the run ends one second after the last packet. The local player has key K (1 by
// default); every other key is found as a non-player character.
//
// Exit codes: 0 the script ran, 2 a bad script line (one line on standard error naming
// it), 3 bad arguments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netreplay {

struct ReplayPacket {
    uint32_t time = 0;
    std::vector<uint8_t> bytes;
};

// Reads a script; false with "line N: reason" in `error`.
bool ParseReplayScript(std::string_view text, std::vector<ReplayPacket>* packets, std::string* error);

// Runs the packets with a local player of `localKey` and returns the lines it printed. It
// makes its own game object, zone and clock for the run (none may be installed).
std::vector<std::string> RunReplay(const std::vector<ReplayPacket>& packets, uint32_t localKey = 1);

// The program: `args` without the program name; lines to standard output, errors to
// standard error.
int NetReplayMain(const std::vector<std::string>& args);

}  // namespace netreplay
