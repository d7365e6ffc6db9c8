#pragma once
// Generated trees for tests, benchmarks and the demo: every geometry kind, values that
// follow from a seed, and consistent counts.
#include <cstdint>

#include "vegtool/SrtWriter.h"

namespace vegtool {

struct SrtGenerateOptions {
    uint32_t coordSys = 0;
    bool textureConvention = false;
    bool wind = true;
    bool tangents = true;
    int materials = 2;
    uint32_t seed = 1;
    // About 20 MB: four LODs of each kind, the first branch LOD above 65,535 vertices.
    bool large = false;
};

SrtTree GenerateTree(const SrtGenerateOptions& options);

// A triangle LOD of `vertices` vertices with draw calls of the given index counts.
SrtTriangleLod MakeTriangleLod(uint32_t seed, int32_t vertices, const std::vector<int32_t>& indexCounts,
                               bool texCoords2, bool frond, bool wind, bool tangents, int materials);
// A leaf-card LOD with draw calls of the given card counts.
SrtLeafCardLod MakeLeafCardLod(uint32_t seed, const std::vector<int32_t>& cardCounts, bool wind, bool tangents,
                               int materials);

}  // namespace vegtool
