#pragma once
// psbtool's commands that run an effect through the engine's particle glue: the Frk manager on
// the recording backend, reading effect files from a folder and from mounted archives.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace psb {

// Where the Frk manager and the Frk texture manager look: a plain folder, and archives whose
// particle rows of the data folders' table are searched.
struct EngineFolders {
    std::string dir;
    std::vector<std::string> mounts;
};

struct RenderOptions {
    uint32_t seed = 1;
    float dt = 1.0f / 30;
    int steps = 30;
};

// The effect's definition as an effect's load resolves it: the file, its emitters with their
// render paths and frames (and what each frame found), then its resolved references.
int Resolve(const EngineFolders& folders, const std::string& name, std::ostream& out, std::ostream& err);
// The effect on a Frk node at the origin, played for the frames, with every flush of the
// render paths and its vertices.
int Render(const EngineFolders& folders, const RenderOptions& options, const std::string& name, std::ostream& out,
           std::ostream& err);

}  // namespace psb
