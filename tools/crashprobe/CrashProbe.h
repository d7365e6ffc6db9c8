#pragma once
// crashprobe: installs the client's crash handler the way the client does and faults in a
// chosen way; crash tests and an outside check run it as the crashing program. Started
// again by the handler in the crash-report mode, it runs the report process, answering the
// report dialog as --answer says. With a game server it first connects the client's network
// object and packet sender, so the crash notice can be watched from the server.
#include <string>
#include <vector>

// The faults, by name.
const std::vector<std::string>& CrashProbeKinds();

// The program: `args` without the program name. Exit codes: 3 for bad arguments, 1 after
// a handled no-record filter call, 5 when the game server cannot be reached; a fault ends
// the process through the handler.
int CrashProbeMain(const std::vector<std::string>& args);
