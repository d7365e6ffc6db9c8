#include "engine/render/QelDecal.h"

#include <cstring>

void QelDecal::Clear() {
    std::memset(centre, 0, sizeof centre);
    std::memset(normal, 0, sizeof normal);
    std::memset(planes, 0, sizeof planes);
    vertexCount = 0;
    triangleCount = 0;
    std::memset(positions, 0, sizeof positions);
    std::memset(pairs, 0, sizeof pairs);
    std::memset(drawVertices, 0, sizeof drawVertices);
    std::memset(drawIndices, 0, sizeof drawIndices);
}
