#pragma once
// psbtool's commands, callable from tests: build a particle effect file from a description,
// dump one through the particle library, play one.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace psb {

enum ExitCode : int { kOk = 0, kIoError = 1, kMalformed = 2, kBadArguments = 3 };

struct PlayOptions {
    uint32_t seed = 1;
    float dt = 1.0f / 30;
    int steps = 30;
    bool draw = false;
};

int Build(const std::string& description, const std::string& out, std::ostream& err);
int Dump(const std::string& file, std::ostream& out, std::ostream& err);
int Play(const std::string& file, const PlayOptions& options, std::ostream& out, std::ostream& err);
// An X model read as the engine reads it: counts, materials and the faces of each subset.
int Model(const std::string& file, std::ostream& out, std::ostream& err);
// The usage text.
const char* Usage();
// The command line: argv[0] is the program (the engine-side commands too: PsbEngine.h).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace psb
