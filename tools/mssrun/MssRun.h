#pragma once
// Runs the engine's sound manager on a script, on the sound library's loopback output (the mix
// is rendered into memory) and the driven clock:
//   mssrun [--data FOLDER] [--dir PATH]... [--budget N] [--rate HZ] [--mix OUT.wav] SCRIPT
// --data mounts a client folder's archives and folders as the game does, --dir adds a plain
// search folder for the sounds, --budget sets the library's sample budget, --rate the mix's
// rate (49152 by default, as the manager asks), --mix writes everything rendered as a 16-bit
// stereo WAVE file. The grammar of the script is in the usage text (kGrammar).
// Exit status: 0 done, 1 a file that cannot be read or written or a script line that cannot
// be read (the script's name, the line number and the cause on the error stream), 2 bad
// command line.
#include <string>
#include <vector>

namespace mssrun {

extern const char kGrammar[];

int RunMssRun(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace mssrun
