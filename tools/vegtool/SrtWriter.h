#pragma once
// Writes ".srt" tree files from a description, in either byte order, with knobs for the
// malformed files tests need: every count and size field is named and can be overwritten,
// the file can be cut anywhere, and padding can leave the index blocks misaligned.
//
// This writer is built from the file format alone and shares no code with the library's
// parser, so that one wrong table cannot pass both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vegtool {

struct SrtDrawCall {
    int32_t material = 0;
    int32_t start = 0;
    int32_t count = 0;  // indices, or cards
    int32_t extra0 = 0;
    int32_t extra1 = 0;
};

// One LOD of branches, fronds or leaf meshes. Array sizes follow the vertex count; the writer
// writes what it is given.
struct SrtTriangleLod {
    int32_t vertices = 0;
    bool hasTexCoords2 = false;
    float windValue = 1.0f;
    std::vector<SrtDrawCall> drawCalls;
    std::vector<float> positions, secondaryPositions, texCoords, texCoords2, frondValues;
    std::vector<uint8_t> normals, binormals, tangents, vertexBytes, windData;
    std::vector<uint32_t> indices;  // 16-bit in the file up to 65535 vertices, else 32-bit
};

struct SrtLeafCardLod {
    float windValue = 1.0f;
    std::vector<SrtDrawCall> drawCalls;
    std::vector<float> centers, pairs[3], texCoords, extra;
    std::vector<uint8_t> normals, binormals, tangents, cardBytes, windData;
};

struct SrtCollisionObject {
    float center1[3] = {0, 0, 0};
    float center2[3] = {0, 0, 0};
    float radius = 0.0f;
    std::string name;  // up to 256 bytes; exactly 256 leaves no terminator
};

struct SrtMaterial {
    std::string layers[5];
    float extra[4] = {0, 0, 0, 1};
    float ambient[4] = {1, 1, 1, 1};
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {1, 1, 1, 1};
    float transmission[4] = {0, 0, 0, 1};
    float shininess = 30.0f, lightScalar = 1.0f, alphaScalar = 1.7f, ambientContrast = 0.0f;
    float transmission1 = 0.0f, transmission2 = 0.0f;
    uint32_t culling = 0;
    uint32_t unread = 0;
    std::string name;
};

enum { SRT_BRANCHES = 0, SRT_FRONDS = 1, SRT_LEAF_MESHES = 2 };

struct SrtTree {
    std::string version = "SRT 05.1.0";  // up to 16 bytes
    uint32_t coordSys = 0;
    bool textureConvention = false;
    bool hasWind = true;
    bool hasTangents = true;
    float boxMin[3] = {-1, -1, 0};
    float boxMax[3] = {1, 1, 2};
    bool lodEnabled = true;
    float lodNear = 100.0f, lodFar = 150.0f, billboardStart = 500.0f, billboardEnd = 800.0f;
    std::vector<SrtCollisionObject> collisions;
    float wind[38] = {};  // written only with hasWind
    std::vector<SrtMaterial> materials;
    std::vector<SrtTriangleLod> lods[3];  // branches, fronds, leaf meshes (file order)
    std::vector<SrtLeafCardLod> leafCards;
    int32_t billboardMaterial = 0;
    float billboardWidth = 0.0f, billboardTop = 0.0f, billboardBottom = 0.0f;
    std::vector<float> billboardImages;  // (u, v, width, height) per image
    uint32_t horzPresent = 0;
    uint32_t horzValue = 0;
    float horzTexCoords[8] = {};
    float horzPositions[12] = {};
    std::string userStrings[5];
};

struct SrtWriteOptions {
    bool bigEndian = false;
    uint32_t extraBlockBytes = 0;   // padding after the byte block (misaligns the index blocks)
    uint32_t extraShorts = 0;       // padding after the 16-bit index block
};

// A named field of a written file: every count and size, where it lies, and how wide it is.
struct SrtField {
    std::string name;
    size_t offset = 0;
};

struct SrtImage {
    std::vector<uint8_t> bytes;
    std::vector<SrtField> fields;  // counts and sizes, in file order
    bool bigEndian = false;

    // The offset of a named field, or SIZE_MAX.
    size_t Offset(const std::string& name) const;
    // Overwrites a named 32-bit field in the file's byte order; false when there is none.
    bool Patch(const std::string& name, uint32_t value);
    void PatchAt(size_t offset, uint32_t value);
    void Cut(size_t size) {
        if (size < bytes.size()) bytes.resize(size);
    }
};

SrtImage WriteSrt(const SrtTree& tree, const SrtWriteOptions& options = {});

}  // namespace vegtool
