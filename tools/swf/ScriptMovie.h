#pragma once
// A movie made of compiled scripts, for tests, benchmarks and fixture writers that need a
// playing movie without files: the stage and frame rate, tags placed before the first frame,
// then one frame per script (its DoAction and a ShowFrame).
#include <cstdint>
#include <string>
#include <vector>

#include "swf/Tags.h"

namespace swf {

struct ScriptMovie {
    std::vector<std::string> frames;
    int32_t width = 1024;
    int32_t height = 768;
    uint16_t frameRate = 24;
    std::vector<Tag> tags;
};

// The movie's bytes (SWF 8, uncompressed); false with the first compile or build error.
bool BuildScriptMovie(const ScriptMovie& source, std::vector<uint8_t>& out, std::string& error);

}  // namespace swf
