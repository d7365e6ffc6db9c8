#pragma once
// Writer of the engine's mesh files (".mmf") for tests, the demo and outside checks, from
// plain descriptions laid out as the engine's mesh reader reads them, and the sample meshes
// with their textures: a checkered cube, a two-sided plane, cylinders with 1 to 4 bone links
// per vertex on the sample skeleton, the sample figure's skinned body with its two detail
// variants, a coloured-and-tangent node, a glow node, a sword hung below the figure's right
// hand, the position-only meshes of both kinds and named boxes.
//
// Every field can be left out or written with counts that do not match its data, so tests
// make damaged files with the same code.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modeltool/ModelWriter.h"

namespace modelw {

struct MeshLink {
    uint16_t bone = 0;
    float weight = 0.0f;
};

struct MeshSubMesh {
    // The face count written; -1: indices / 3.
    int32_t faces = -1;
    std::vector<uint16_t> indices;
    bool writeIndices = true;
    std::u16string diffuse;
    bool writeDiffuse = true;
    std::u16string second;
    std::u16string fourth;
    // Material flags 1 to 3; -1 leaves the chunk out.
    int flag1 = -1, flag2 = -1, flag3 = -1;
};

struct MeshNode {
    uint8_t kind = 0;
    uint16_t id = 0;
    std::u16string name;
    uint16_t parentId = 0xFFFF;
    std::u16string parentName;
    // -1 leaves the chunk out.
    int renderA = -1, renderB = -1;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::array<float, 3> scale{1, 1, 1};
    bool writeTransform = true;
    std::vector<uint16_t> palette;
    uint8_t linksPerVertex = 0;
    uint8_t colour = 0;
    uint8_t extra = 0;
    bool writeVertices = true;
    // The vertex count written; -1: positions / 3.
    int32_t vertexCount = -1;
    // Three floats a vertex (colours too), two for texture coordinates, four for the extra
    // set; an empty array leaves its chunk out.
    std::vector<float> positions, normals, texCoords, colours, extra4;
    // One list a vertex; empty leaves the chunk out.
    std::vector<std::vector<MeshLink>> links;
    std::vector<MeshSubMesh> subMeshes;
    bool writeBoxes = true;
    std::array<float, 3> boxMin{0, 0, 0}, boxMax{0, 0, 0};
};

struct SimpleMeshDesc {
    uint8_t kind = 1;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    // One normal (three floats) a face.
    std::vector<float> normals;
};

struct Mesh {
    bool writeMagic = true;
    uint32_t magic = 0x19760601;
    uint32_t version = 0x20051225;
    bool writeFileBox = true;
    std::array<float, 3> boxMin{0, 0, 0}, boxMax{0, 0, 0};
    std::vector<NamedBox> boxes;
    // A weapon's blade: the tip and the base of its sword trace, written when set.
    bool writeBlade = false;
    std::array<float, 3> bladeTip{0, 0, 0}, bladeBase{0, 0, 0};
    std::vector<MeshNode> nodes;
    std::vector<SimpleMeshDesc> simple;
    // A chunk of an unknown tag at every level of the file.
    bool unknownChunks = false;
};

std::vector<uint8_t> WriteMesh(const Mesh& mesh);

// The node's box from its positions.
void FitBox(MeshNode& node);

// A box of half extents (hx, hy, hz) around (cx, cy, cz): 24 vertices (four a face, normals
// out, texture coordinates 0 to 1 on every face), 12 faces.
MeshNode BoxNode(const std::u16string& name, std::array<float, 3> centre, std::array<float, 3> half,
                 const std::u16string& diffuse);

// The sky dome "skydome_01.mmf": the nodes "skydome01" (the dome, its texture running from the
// zenith to the horizon), "skydome02" and "skydome03" (read as "skydome_01@skydome01" and so
// on from a file of that name; cloud layers a little inside it, their textures tiling twice
// across), hemispheres of the radius reaching a little below the horizon, faced inwards.
Mesh SkyDomeMesh(float radius);
// The sample meshes by file name ("cube.mmf", "plane.mmf", "cylinder1.mmf" to
// "cylinder4.mmf", "figure.mmf", "figure_5.mmf", "figure_2.mmf", "tangent.mmf", "glow.mmf",
// "sword.mmf", "shapes.mmf", "figure_parts.mmf", "figure_tailed.mmf"), and their textures (DDS: "checker.dds",
// "checker_s.dds", "checker_r.dds", "figure.dds", "blade.dds", "glow.dds", and the parts'
// DXT5 checkers "body.dds" and "head.dds").
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleMeshFiles();
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleTextureFiles();
// The two-bone cylinder of "cylinder2.mmf": along the left leg (bones "Bip01 L Thigh" and
// "Bip01 L Calf"), each vertex linked to both bones by its height.
Mesh SampleCylinder(uint8_t links);
Mesh SampleFigureMesh();
// The sample figure as three skinned part meshes ("body", "head", "legs"), each with a
// checker texture of colours DXT5 keeps exactly; the body and the legs share "body.tga".
Mesh SampleFigureParts();
// The demo player's meshes on "pc_demo.mbf", skinned and textured: the face, the hair (a
// texture with an "_en" variant), the body and the hands (a skin texture with an "_un"
// variant), the legs and the feet, "pc_demo_PART.mmf" each with its "_5" and "_2" variants;
// the rigid sword "pc_demo_sword.mmf" with its two trace points and the shield
// "pc_demo_shield.mmf"; and their textures ("pc_demo_*.dds").
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleDemoPlayerFiles();
// The tailed figure's two skinned part meshes ("figure_tailed.mmf"): the head, and a tail
// whose bone list holds 70 bones (the spine's six and the 64 tail bones), one box per tail
// bone; the tail wears "body.tga".
Mesh SampleTailedParts();

}  // namespace modelw
