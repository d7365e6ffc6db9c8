/*
 * Builds engine mesh files as nested tagged chunks from plain Mesh descriptions, and generates the
 * sample meshes and textures used by tests and the demo. WriteMesh writes the file-level chunks,
 * then hands each full node to WriteNode and each position-only shape to WriteSimple; small
 * helpers wrap single values or strings in their own chunks. The geometry builders (AppendBox,
 * Quad, SkyDomeMesh, SampleCylinder, SkinnedPieces) fill a node's positions, normals, texture
 * coordinates, links and indices. FitBox must run after a node's geometry is complete and before
 * its box is copied; Single does both and wraps one node as a Mesh. The Sample*Files functions
 * return name and byte pairs ready to be written out.
 */
#include "modeltool/MeshWriter.h"

#include <algorithm>
#include <cmath>

#include "common/file/Chunk.h"
#include "common/io/ByteWriter.h"
#include "imagefixtures/ImageFixtures.h"

namespace modelw {
namespace {

// Tag of the filler chunks Unknown writes when a Mesh asks for chunks of a tag the reader does not
// know.
constexpr uint32_t kUnknownTag = 0x7E7E7E7E;

// Length-prefixed UTF-16: a 16-bit count of code units, then each unit; u"cube" writes 4 and then
// four units, 10 bytes in all.
void String(ByteWriter& w, const std::u16string& s) {
    w.U16(uint16_t(s.size()));
    for (char16_t c : s) w.U16(uint16_t(c));
}

// Each of these helpers opens a chunk, writes one value into it and closes it, so the chunk holds
// only that value.
void StringChunk(ChunkWriter& c, uint32_t tag, const std::u16string& s) {
    c.Begin(tag);
    String(c.Out(), s);
    c.End();
}

void U8Chunk(ChunkWriter& c, uint32_t tag, uint8_t v) {
    c.Begin(tag);
    c.Out().U8(v);
    c.End();
}

void U16Chunk(ChunkWriter& c, uint32_t tag, uint16_t v) {
    c.Begin(tag);
    c.Out().U16(v);
    c.End();
}

// Writes the n floats in order with no count before them; the reader's chunk or an earlier count
// must say how many.
void Floats(ByteWriter& w, const float* values, size_t n) {
    for (size_t i = 0; i < n; ++i) w.F32(values[i]);
}

// An empty array writes nothing, not even an empty chunk; this is how a node leaves out normals,
// colours or the extra set.
void FloatChunk(ChunkWriter& c, uint32_t tag, const std::vector<float>& values) {
    if (values.empty()) return;
    c.Begin(tag);
    Floats(c.Out(), values.data(), values.size());
    c.End();
}

// Off writes nothing; on writes one chunk of kUnknownTag holding a single 32-bit word, placed at
// the start of a level so a reader must skip it.
void Unknown(ChunkWriter& c, bool on) {
    if (!on) return;
    c.Begin(kUnknownTag);
    c.Out().U32(0xDEADBEEF);
    c.End();
}

// w is the chunk writer's own output, so raw values written through it land inside whichever chunk
// is open at that moment; the kind byte therefore sits in the node chunk's body ahead of its
// children. Optional pieces are chosen by -1 values, write flags or empty containers, which lets
// tests drop or damage any one of them.
void WriteNode(ChunkWriter& c, const MeshNode& n, bool unknown) {
    ByteWriter& w = c.Out();
    c.Begin(0x50531000);
    w.U8(n.kind);
    Unknown(c, unknown);
    U16Chunk(c, 0x50531010, n.id);
    StringChunk(c, 0x50531011, n.name);
    U16Chunk(c, 0x50531012, n.parentId);
    StringChunk(c, 0x50531013, n.parentName);
    // -1 leaves the chunk out; any other value is cast to a single byte.
    if (n.renderA >= 0) U8Chunk(c, 0x50531116, uint8_t(n.renderA));
    if (n.renderB >= 0) U8Chunk(c, 0x50531117, uint8_t(n.renderB));
    if (n.writeTransform) {
        c.Begin(0x50532020);
        // Ten floats in one chunk: three for position, four for rotation in the order stored,
        // three for scale.
        Floats(w, n.position.data(), 3);
        Floats(w, n.rotation.data(), 4);
        Floats(w, n.scale.data(), 3);
        c.End();
    }
    if (!n.palette.empty()) {
        c.Begin(0x50533111);
        // The palette count comes first, then each bone id as 16 bits.
        w.U16(uint16_t(n.palette.size()));
        for (uint16_t id : n.palette) w.U16(id);
        c.End();
    }
    // These four chunks are always written, whatever the node holds; the third always carries 0.
    U8Chunk(c, 0x50533112, n.linksPerVertex);
    U8Chunk(c, 0x50533113, n.colour);
    U8Chunk(c, 0x50533114, 0);
    U8Chunk(c, 0x50533115, n.extra);
    if (n.writeVertices) {
        c.Begin(0x50534100);
        // The override wins when it is zero or more; otherwise positions / 3, so a box's 72 floats
        // give 24. Setting vertexCount to a different number makes a file whose count does not
        // match its data.
        w.U16(uint16_t(n.vertexCount >= 0 ? n.vertexCount : int32_t(n.positions.size() / 3)));
        Unknown(c, unknown);
        FloatChunk(c, 0x50534121, n.positions);
        FloatChunk(c, 0x50534122, n.normals);
        FloatChunk(c, 0x50534123, n.texCoords);
        // Per vertex a byte with its link count, then each link as a 16-bit bone and a float
        // weight; counts may differ between vertices and are not checked against linksPerVertex.
        if (!n.links.empty()) {
            c.Begin(0x50534124);
            for (const auto& list : n.links) {
                w.U8(uint8_t(list.size()));
                for (const MeshLink& link : list) {
                    w.U16(link.bone);
                    w.F32(link.weight);
                }
            }
            c.End();
        }
        FloatChunk(c, 0x50534125, n.colours);
        FloatChunk(c, 0x50534127, n.extra4);
        c.End();
    }
    // The sub-mesh container is always written, even for a node with no sub-meshes.
    c.Begin(0x50535000);
    Unknown(c, unknown);
    for (const MeshSubMesh& s : n.subMeshes) {
        c.Begin(0x50535010);
        // Same rule as the vertex count: faces when zero or more, else indices / 3, so six indices
        // give 2.
        w.U16(uint16_t(s.faces >= 0 ? s.faces : int32_t(s.indices.size() / 3)));
        Unknown(c, unknown);
        if (s.writeIndices) {
            c.Begin(0x50535011);
            for (uint16_t i : s.indices) w.U16(i);
            c.End();
        }
        // The diffuse name is written even when empty unless writeDiffuse is off; the second and
        // fourth names are written only when non-empty.
        if (s.writeDiffuse) StringChunk(c, 0x50535012, s.diffuse);
        if (!s.second.empty()) StringChunk(c, 0x50535013, s.second);
        if (s.flag1 >= 0) U8Chunk(c, 0x50535014, uint8_t(s.flag1));
        if (s.flag2 >= 0) U8Chunk(c, 0x50535015, uint8_t(s.flag2));
        if (s.flag3 >= 0) U8Chunk(c, 0x50535016, uint8_t(s.flag3));
        if (!s.fourth.empty()) StringChunk(c, 0x50535017, s.fourth);
        c.End();
    }
    c.End();
    // Two chunks from the same min and max: the plain box, then centre, identity axes and half
    // extents; min (-1,-1,-1) and max (1,1,1) give centre 0 and half extents 1.
    if (n.writeBoxes) {
        c.Begin(0x50536000);
        Floats(w, n.boxMin.data(), 3);
        Floats(w, n.boxMax.data(), 3);
        c.End();
        c.Begin(0x50537000);
        const float centre[3] = {(n.boxMin[0] + n.boxMax[0]) * 0.5f, (n.boxMin[1] + n.boxMax[1]) * 0.5f,
                                 (n.boxMin[2] + n.boxMax[2]) * 0.5f};
        const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float half[3] = {(n.boxMax[0] - n.boxMin[0]) * 0.5f, (n.boxMax[1] - n.boxMin[1]) * 0.5f,
                               (n.boxMax[2] - n.boxMin[2]) * 0.5f};
        Floats(w, centre, 3);
        Floats(w, axes, 9);
        Floats(w, half, 3);
        c.End();
    }
    c.End();
}

// Position-only shape: the vertex count and positions, then a face chunk holding the face count,
// the indices and the normals nested inside it. Both counts come from the array sizes, with no
// overrides, and the normals are written with no count of their own.
void WriteSimple(ChunkWriter& c, const SimpleMeshDesc& s, bool unknown) {
    ByteWriter& w = c.Out();
    c.Begin(0x50541000);
    w.U8(s.kind);
    Unknown(c, unknown);
    c.Begin(0x50541010);
    w.U16(uint16_t(s.positions.size() / 3));
    Floats(w, s.positions.data(), s.positions.size());
    c.End();
    c.Begin(0x50541020);
    w.U16(uint16_t(s.indices.size() / 3));
    c.Begin(0x50541021);
    for (uint16_t i : s.indices) w.U16(i);
    c.End();
    c.Begin(0x50541022);
    Floats(w, s.normals.data(), s.normals.size());
    c.End();
    c.End();
    c.End();
}

}  // namespace

// File-level order: magic and version, an optional filler, the file box, the blade, the named
// boxes, then one node container holding every full node followed by every simple shape. The node
// container is always written, even when both lists are empty.
std::vector<uint8_t> WriteMesh(const Mesh& m) {
    ByteWriter w;
    ChunkWriter c(w);
    if (m.writeMagic) {
        // Magic and version each get their own chunk; turning writeMagic off drops both.
        c.U32Chunk(0xABCD0123, m.magic);
        c.U32Chunk(0xABCD4567, m.version);
    }
    Unknown(c, m.unknownChunks);
    if (m.writeFileBox) {
        c.Begin(0x09876543);
        Floats(w, m.boxMin.data(), 3);
        Floats(w, m.boxMax.data(), 3);
        c.End();
    }
    if (m.writeBlade) {
        c.Begin(0x09876544);
        Floats(w, m.bladeTip.data(), 3);
        Floats(w, m.bladeBase.data(), 3);
        c.End();
    }
    // The named-box container appears only when there are boxes; each entry holds its id, name,
    // and a box of centre, nine axis floats and three extents.
    if (!m.boxes.empty()) {
        c.Begin(0xABCD8743);
        Unknown(c, m.unknownChunks);
        for (const NamedBox& box : m.boxes) {
            c.Begin(0x60541000);
            U16Chunk(c, 0x60541001, box.id);
            StringChunk(c, 0x60541002, box.name);
            c.Begin(0x60541003);
            Floats(w, box.centre.data(), 3);
            Floats(w, box.axes.data(), 9);
            Floats(w, box.extents.data(), 3);
            c.End();
            c.End();
        }
        c.End();
    }
    c.Begin(0xABCD8901);
    Unknown(c, m.unknownChunks);
    for (const MeshNode& node : m.nodes) WriteNode(c, node, m.unknownChunks);
    for (const SimpleMeshDesc& s : m.simple) WriteSimple(c, s, m.unknownChunks);
    c.End();
    return w.Take();
}

// Needs one full vertex: with fewer than three floats the box keeps its old values. Starting from
// the first vertex keeps the zero start values from widening the box, and the i + 2 bound skips a
// trailing partial vertex. Positions (1,2,3) and (-1,5,0) give min (-1,2,0) and max (1,5,3).
void FitBox(MeshNode& node) {
    if (node.positions.size() < 3) return;
    node.boxMin = {node.positions[0], node.positions[1], node.positions[2]};
    node.boxMax = node.boxMin;
    for (size_t i = 0; i + 2 < node.positions.size(); i += 3)
        for (int a = 0; a < 3; ++a) {
            node.boxMin[a] = std::min(node.boxMin[a], node.positions[i + a]);
            node.boxMax[a] = std::max(node.boxMax[a], node.positions[i + a]);
        }
}

namespace {

// Appends a box's 24 vertices and 12 faces to the node (into its first sub-mesh); `link`
// gives each vertex's links from its position.
template <class LinkOf>
void AppendBox(MeshNode& node, std::array<float, 3> c, std::array<float, 3> h, LinkOf link) {
    // A sub-mesh is created only when none exists, and indices always go to the first one, so a
    // textured sub-mesh the caller added first keeps its material.
    if (node.subMeshes.empty()) node.subMeshes.emplace_back();
    MeshSubMesh& sub = node.subMeshes.front();
    // Each face: its normal axis and sign; the two axes spanning it.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The two spanning axes follow the normal axis cyclically: axis 0 gives u 1 and v 2,
            // axis 2 gives u 0 and v 1. Faces come in the order -X, +X, -Y, +Y, -Z, +Z.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // The face's first index is the vertex count before it; the indices are 16-bit, so a
            // node can address at most 65536 vertices.
            const uint16_t base = uint16_t(node.positions.size() / 3);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& k : corners) {
                std::array<float, 3> p{};
                // With centre 0 and half extent 1, axis 0 and sign -1 put the face at x = -1, its
                // corners spanning y and z from -1 to 1.
                p[axis] = c[axis] + h[axis] * float(sign);
                p[u] = c[u] + h[u] * k[0];
                p[v] = c[v] + h[v] * k[1];
                std::array<float, 3> n{};
                n[axis] = float(sign);
                node.positions.insert(node.positions.end(), p.begin(), p.end());
                node.normals.insert(node.normals.end(), n.begin(), n.end());
                // The corner's k[0] of -1 or 1 maps to u 0 or 1; v is flipped, k[1] of -1 giving 1
                // and 1 giving 0.
                node.texCoords.push_back((k[0] + 1.0f) * 0.5f);
                node.texCoords.push_back((1.0f - k[1]) * 0.5f);
                // Links are added only when the node has links per vertex, so rigid nodes get no
                // links chunk and their link function is never called.
                if (node.linksPerVertex) node.links.push_back(link(p));
            }
            // Counter-clockwise seen from outside for a positive face, flipped for a negative.
            const uint16_t q[6] = {0, 1, 2, 0, 2, 3};
            for (int i = 0; i < 6; ++i) {
                // A negative face reads the pattern backwards, 3,2,0 then 2,1,0, which reverses
                // the winding of both triangles.
                const uint16_t k = sign > 0 ? q[i] : q[5 - i];
                sub.indices.push_back(uint16_t(base + k));
            }
        }
}

// Link function for rigid boxes; it is never called while linksPerVertex is 0.
std::vector<MeshLink> NoLinks(const std::array<float, 3>&) { return {}; }

// The rest position of a sample-figure bone in the model.
std::array<float, 3> RestOf(const Skeleton& s, uint16_t id) {
    // Takes elements 9 to 11 of the bone's matrix as its position; an id missing from the skeleton
    // gives the origin.
    for (const Bone& b : s.bones)
        if (b.id == id) return {b.matrix[9], b.matrix[10], b.matrix[11]};
    return {0, 0, 0};
}

uint16_t ParentOf(const Skeleton& s, uint16_t id) {
    // A root bone (parent 0xFFFF) or an unknown id returns the id itself, so a root piece's joint
    // vertices link twice to the same slot.
    for (const Bone& b : s.bones)
        if (b.id == id) return b.parentId == 0xFFFF ? id : b.parentId;
    return id;
}

MeshSubMesh Textured(const std::u16string& diffuse) {
    // Only the diffuse name is set; the face count stays derived and all flag chunks stay out.
    MeshSubMesh s;
    s.diffuse = diffuse;
    return s;
}

// A quad in the XY plane facing +Z, split into `parts` sub-meshes side by side.
MeshNode Quad(const std::u16string& name, float half, int parts, const std::u16string& diffuse) {
    // Each of the `parts` strips gets its own four vertices and its own sub-mesh, while texture
    // coordinates span the whole quad. With half 2 and 2 parts the strips run x -2 to 0 and 0 to
    // 2, and the second strip's u runs 0.5 to 1.
    MeshNode n;
    n.name = name;
    for (int p = 0; p < parts; ++p) {
        const float x0 = -half + 2.0f * half * float(p) / float(parts);
        const float x1 = -half + 2.0f * half * float(p + 1) / float(parts);
        const uint16_t base = uint16_t(n.positions.size() / 3);
        const float xy[4][2] = {{x0, -half}, {x1, -half}, {x1, half}, {x0, half}};
        for (const auto& k : xy) {
            n.positions.insert(n.positions.end(), {k[0], k[1], 0.0f});
            n.normals.insert(n.normals.end(), {0.0f, 0.0f, 1.0f});
            n.texCoords.push_back((k[0] + half) / (2.0f * half));
            n.texCoords.push_back((half - k[1]) / (2.0f * half));
        }
        MeshSubMesh sub = Textured(diffuse);
        // Triangles 0,1,2 and 0,2,3 run counter-clockwise seen from +Z.
        sub.indices = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3)};
        n.subMeshes.push_back(sub);
    }
    FitBox(n);
    return n;
}

Mesh Single(MeshNode node) {
    // The node is taken by value and moved into the Mesh; its fitted box also becomes the file
    // box.
    Mesh m;
    FitBox(node);
    m.boxMin = node.boxMin;
    m.boxMax = node.boxMax;
    m.nodes.push_back(std::move(node));
    return m;
}

std::vector<uint8_t> Solid(uint32_t argb, uint32_t size) {
    ByteWriter w;
    // size * size pixels of the same 32-bit value; a size of 4 gives 16 pixels, 64 bytes.
    for (uint32_t i = 0; i < size * size; ++i) w.U32(argb);
    return w.Take();
}

}  // namespace

Mesh SkyDomeMesh(float radius) {
    // Each of the three layers has 9 rings of 25 vertices, 225 in all, and 8 x 24 x 2 = 384
    // triangles.
    constexpr int kSides = 24, kRings = 9;
    constexpr float kTwoPi = 6.28318530718f, kHalfPi = 1.57079632679f;
    // A little below the horizon, so that no gap shows under it.
    constexpr float kBelow = -0.15f;
    // The reader names them "skydome_01@skydome01" and so on from the file's title.
    static const char16_t* const kNames[3] = {u"skydome01", u"skydome02", u"skydome03"};
    static const char16_t* const kTextures[3] = {u"fieldsky_03.dds", u"skydome_layer02.dds", u"skydome_layer03.dds"};
    static const float kShrink[3] = {1.0f, 0.97f, 0.94f};
    Mesh m;
    for (int layer = 0; layer < 3; ++layer) {
        MeshNode n;
        n.id = uint16_t(layer);
        n.name = kNames[layer];
        const float r = radius * kShrink[layer];
        MeshSubMesh sub = Textured(kTextures[layer]);
        for (int ring = 0; ring < kRings; ++ring) {
            // Elevation rises from kBelow at ring 0 to the zenith at ring 8 in equal steps of
            // (pi/2 + 0.15) / 8, about 0.215.
            const float e = kBelow + (kHalfPi - kBelow) * float(ring) / float(kRings - 1);
            // side runs to kSides inclusive, so the seam's vertex is repeated with u 1 instead of
            // 0.
            for (int side = 0; side <= kSides; ++side) {
                const float a = kTwoPi * float(side) / float(kSides);
                const float x = std::cos(e) * std::cos(a), y = std::sin(e), z = std::cos(e) * std::sin(a);
                n.positions.insert(n.positions.end(), {r * x, r * y, r * z});
                // Normals are the negated direction, pointing into the dome.
                n.normals.insert(n.normals.end(), {-x, -y, -z});
                // The main layer's v is 1 - e / (pi/2): 0 at the zenith, and clamped to 1 for the
                // negative elevation below the horizon.
                if (layer == 0)
                    n.texCoords.insert(n.texCoords.end(),
                                       {float(side) / float(kSides), std::clamp(1.0f - e / kHalfPi, 0.0f, 1.0f)});
                else
                    // The clouds tile across the dome from above.
                    n.texCoords.insert(n.texCoords.end(), {x * 2.0f + 0.5f, z * 2.0f + 0.5f});
            }
        }
        // Clockwise as seen from inside: the faces the sky's counter-clockwise culling keeps.
        for (int ring = 0; ring + 1 < kRings; ++ring)
            for (int side = 0; side < kSides; ++side) {
                // i0 is the vertex in the current ring's 25-wide row, j0 the same side one ring
                // up; i1 and j1 are the next side.
                const uint16_t i0 = uint16_t(ring * (kSides + 1) + side), i1 = uint16_t(i0 + 1);
                const uint16_t j0 = uint16_t(i0 + kSides + 1), j1 = uint16_t(j0 + 1);
                sub.indices.insert(sub.indices.end(), {i0, j1, j0, i0, i1, j1});
            }
        n.subMeshes.push_back(sub);
        FitBox(n);
        m.nodes.push_back(std::move(n));
    }
    // The file box uses the full radius, not the shrunk layers; its lowest y, radius * sin(-0.15),
    // is the height of the bottom ring.
    m.boxMin = {-radius, radius * std::sin(kBelow), -radius};
    m.boxMax = {radius, radius, radius};
    return m;
}

MeshNode BoxNode(const std::u16string& name, std::array<float, 3> centre, std::array<float, 3> half,
                 const std::u16string& diffuse) {
    // The textured sub-mesh is added before AppendBox so the box's indices go into it; the node
    // has no links.
    MeshNode n;
    n.name = name;
    n.subMeshes.push_back(Textured(diffuse));
    AppendBox(n, centre, half, NoLinks);
    FitBox(n);
    return n;
}

Mesh SampleCylinder(uint8_t links) {
    // Bones 7 and 8 give the cylinder's top and the knee height used for the weights.
    const Skeleton s = SampleFigure();
    const std::array<float, 3> top = RestOf(s, 7), knee = RestOf(s, 8);
    MeshNode n;
    n.name = u"cylinder";
    n.linksPerVertex = links;
    n.palette = {7, 8, 2, 9};
    // The palette becomes max(links, 2) long: 1 or 2 links keep {7, 8}, 3 keep {7, 8, 2}, 4 keep
    // all four. Links then refer to palette slots, not bone ids.
    n.palette.resize(std::max<size_t>(links, 2));
    MeshSubMesh sub = Textured(u"checker.tga");
    constexpr int kSides = 8, kRings = 5;
    const float radius = 0.3f;
    // Rings run from the top's height at ring 0 down to y 0 at ring 4.
    const float height = top[1];
    for (int r = 0; r < kRings; ++r) {
        const float y = height * (1.0f - float(r) / float(kRings - 1));
        // The calf's weight grows below the knee's height.
        const float calf = std::clamp((knee[1] + 0.5f - y) / 1.0f, 0.0f, 1.0f);
        for (int a = 0; a < kSides; ++a) {
            const float t = 6.28318530718f * float(a) / float(kSides);
            const float cx = std::cos(t), cz = std::sin(t);
            n.positions.insert(n.positions.end(), {top[0] + radius * cx, y, top[2] + radius * cz});
            n.normals.insert(n.normals.end(), {cx, 0.0f, cz});
            n.texCoords.insert(n.texCoords.end(), {float(a) / kSides, float(r) / (kRings - 1)});
            std::vector<MeshLink> list = {{0, 1.0f - calf}, {1, calf}};
            // With one link the vertex goes wholly to the slot whose weight is above 0.5, the
            // thigh at exactly 0.5.
            if (links == 1) list = {{uint16_t(calf > 0.5f ? 1 : 0), 1.0f}};
            // Three or four links append zero-weight entries for slots 2 and 3, so every vertex
            // has exactly `links` entries.
            for (uint16_t extra = 2; extra < links; ++extra) list.push_back({extra, 0.0f});
            n.links.push_back(list);
        }
    }
    for (int r = 0; r + 1 < kRings; ++r)
        for (int a = 0; a < kSides; ++a) {
            // The last side wraps to side 0 through the modulo; unlike the sky dome there is no
            // seam vertex, so u never reaches 1.
            const uint16_t i0 = uint16_t(r * kSides + a), i1 = uint16_t(r * kSides + (a + 1) % kSides);
            const uint16_t j0 = uint16_t(i0 + kSides), j1 = uint16_t(i1 + kSides);
            sub.indices.insert(sub.indices.end(), {i0, j0, j1, i0, j1, i1});
        }
    n.subMeshes.push_back(sub);
    return Single(n);
}

namespace {

// A skinned piece: the bone that moves it, from its joint to where it ends, half width.
struct Piece {
    uint16_t bone;
    uint16_t to;  // the bone whose rest position ends it (0: `up` from the joint, or the ground)
    float width;
    // Used only when `to` is 0: a non-zero value runs the piece that far up from the joint, or
    // down when negative as for the demo hands' -0.9; 0 runs it to the ground.
    float up = 0.0f;
};

// Skinned pieces of the skeleton as boxes from each joint to where the piece ends, with the
// whole skeleton as the node's bone list.
MeshNode SkinnedPieces(const Skeleton& s, const std::u16string& name, const std::vector<Piece>& pieces) {
    // The palette is the whole skeleton in its bone order, and each link stores a palette slot
    // rather than a bone id.
    MeshNode n;
    n.name = name;
    n.linksPerVertex = 2;
    for (const Bone& b : s.bones) n.palette.push_back(b.id);
    // An id not in the palette falls back to slot 0.
    auto paletteIndex = [&](uint16_t id) {
        for (size_t i = 0; i < n.palette.size(); ++i)
            if (n.palette[i] == id) return uint16_t(i);
        return uint16_t(0);
    };
    for (const Piece& piece : pieces) {
        const std::array<float, 3> from = RestOf(s, piece.bone);
        std::array<float, 3> to = piece.to ? RestOf(s, piece.to) : from;
        // For {6, 0, 0.4, 0.9} the piece ends 0.9 above the joint; for {8, 0, 0.25} it ends at y
        // 0, the ground.
        if (!piece.to) to[1] = piece.up != 0.0f ? from[1] + piece.up : 0.0f;
        // The height span is taken in either direction, x and z are centred between the two ends,
        // and the depth is 0.6 of the width.
        const float low = std::min(from[1], to[1]), high = std::max(from[1], to[1]);
        const std::array<float, 3> centre{(from[0] + to[0]) * 0.5f, (low + high) * 0.5f, (from[2] + to[2]) * 0.5f};
        const std::array<float, 3> half{piece.width, (high - low) * 0.5f, piece.width * 0.6f};
        const uint16_t own = paletteIndex(piece.bone), parent = paletteIndex(ParentOf(s, piece.bone));
        AppendBox(n, centre, half, [&](const std::array<float, 3>& p) -> std::vector<MeshLink> {
            // Near the joint the parent bone holds a quarter of the vertex.
            const bool nearJoint = std::fabs(p[1] - from[1]) < 0.01f;
            return nearJoint ? std::vector<MeshLink>{{own, 0.75f}, {parent, 0.25f}}
                             : std::vector<MeshLink>{{own, 1.0f}};
        });
    }
    return n;
}

// The sample figure's pieces moved by the given bones (all when empty).
MeshNode FigurePieces(const std::u16string& name, const std::vector<uint16_t>& only) {
    const std::vector<Piece> pieces = {{4, 5, 0.7f},   {6, 0, 0.4f, 0.9f}, {7, 8, 0.3f},   {8, 0, 0.25f},
                                       {9, 10, 0.3f},  {10, 0, 0.25f},     {11, 12, 0.2f}, {12, 13, 0.18f},
                                       {14, 15, 0.2f}, {15, 16, 0.18f}};
    std::vector<Piece> chosen;
    for (const Piece& piece : pieces)
        if (only.empty() || std::find(only.begin(), only.end(), piece.bone) != only.end()) chosen.push_back(piece);
    return SkinnedPieces(SampleFigure(), name, chosen);
}

// A checker of 8 x 8 texel squares in two colours that DXT5 keeps exactly (565 values), with
// every mip level (each level's squares as wide as the level allows).
std::vector<uint8_t> PartChecker(uint32_t size, uint32_t a, uint32_t b) {
    using plat::d3d::FMT_DXT5;
    uint32_t levels = 1;
    while ((size >> levels) > 0) ++levels;
    const auto bytes = fixtures::MakeLevels(FMT_DXT5, size, size, levels, [&](uint32_t level, uint32_t x, uint32_t y, uint8_t* rgba) {
        // Squares are 8 texels wide at level 0, then 4, 2 and 1, and stay 1 from level 3 down.
        const uint32_t square = std::max(1u, 8u >> level);
        const uint32_t c = ((x / square + y / square) % 2) ? b : a;
        // The colour is read as 0xAARRGGBB: bits 16 to 23 red, 8 to 15 green, 0 to 7 blue, with
        // alpha forced to 0xFF.
        rgba[0] = uint8_t(c >> 16), rgba[1] = uint8_t(c >> 8), rgba[2] = uint8_t(c), rgba[3] = 0xFF;
    });
    return fixtures::MakeDds(FMT_DXT5, size, size, levels, bytes);
}

}  // namespace

Mesh SampleFigureMesh() {
    const Skeleton s = SampleFigure();
    // All ten pieces in one node; the skeleton's first named box is copied as the file's box, so
    // the skeleton must have one.
    MeshNode n = FigurePieces(u"body", {});
    n.subMeshes.front().diffuse = u"figure.tga";
    Mesh m = Single(n);
    m.boxes.push_back(s.boxes.front());
    return m;
}

Mesh SampleFigureParts() {
    const Skeleton s = SampleFigure();
    Mesh m;
    const struct {
        const char16_t* name;
        const char16_t* diffuse;
        std::vector<uint16_t> bones;
    } parts[] = {{u"body", u"body.tga", {4, 11, 12, 14, 15}}, {u"head", u"head.tga", {6}},
                 {u"legs", u"body.tga", {7, 8, 9, 10}}};
    uint16_t id = 0;
    for (const auto& part : parts) {
        MeshNode n = FigurePieces(part.name, part.bones);
        n.id = id++;
        n.subMeshes.front().diffuse = part.diffuse;
        FitBox(n);
        for (int k = 0; k < 3; ++k) {
            // id has already been incremented, so id == 1 marks the first part: its box replaces
            // the zero start values, and later parts only widen it.
            m.boxMin[k] = id == 1 ? n.boxMin[k] : std::min(m.boxMin[k], n.boxMin[k]);
            m.boxMax[k] = id == 1 ? n.boxMax[k] : std::max(m.boxMax[k], n.boxMax[k]);
        }
        m.nodes.push_back(std::move(n));
    }
    m.boxes.push_back(s.boxes.front());
    return m;
}

Mesh SampleTailedParts() {
    const Skeleton s = SampleTailedFigure();
    Mesh m;
    MeshNode head = FigurePieces(u"head", {6});
    head.id = 0;
    head.subMeshes.front().diffuse = u"head.tga";
    FitBox(head);
    // The tail: the spine's six bones and the 64 tail bones, 70 in its bone list; a box at
    // each tail bone, on that bone alone.
    MeshNode tail;
    tail.name = u"tail";
    tail.id = 1;
    tail.linksPerVertex = 1;
    // Spine bones 1 to 6 fill slots 0 to 5 and tail bones 17 onward follow, so tail bone k sits at
    // slot 6 + k - 1; k = 1 gives slot 6, bone 17.
    for (uint16_t id = 1; id <= 6; ++id) tail.palette.push_back(id);
    for (uint16_t k = 1; k <= kTailBones; ++k) tail.palette.push_back(uint16_t(16 + k));
    tail.subMeshes.push_back(Textured(u"body.tga"));
    for (uint16_t k = 1; k <= kTailBones; ++k) {
        const uint16_t slot = uint16_t(6 + k - 1);
        AppendBox(tail, RestOf(s, uint16_t(16 + k)), {0.1f, 0.1f, 0.05f},
                  [slot](const std::array<float, 3>&) { return std::vector<MeshLink>{{slot, 1.0f}}; });
    }
    FitBox(tail);
    for (int k = 0; k < 3; ++k) {
        // The file box is the union of the two fitted node boxes.
        m.boxMin[k] = std::min(head.boxMin[k], tail.boxMin[k]);
        m.boxMax[k] = std::max(head.boxMax[k], tail.boxMax[k]);
    }
    m.nodes.push_back(std::move(head));
    m.nodes.push_back(std::move(tail));
    m.boxes.push_back(s.boxes.front());
    return m;
}

namespace {

// One skinned part of the demo player with its texture, boxed, its "_5" and "_2" detail
// variants the same file.
void AddDemoPart(std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, const std::string& part,
                 MeshNode node, const std::u16string& diffuse, bool namedBox) {
    // The node's first sub-mesh must already exist; SkinnedPieces and AppendBox create it whenever
    // at least one piece or box was added.
    node.subMeshes.front().diffuse = diffuse;
    Mesh m = Single(std::move(node));
    if (namedBox) m.boxes.push_back(SampleDemoPlayer().boxes.front());
    const std::vector<uint8_t> bytes = WriteMesh(m);
    // The bytes are written once and stored under three names: for "face", pc_demo_face.mmf,
    // pc_demo_face_5.mmf and pc_demo_face_2.mmf.
    for (const char* level : {"", "_5", "_2"}) files.emplace_back("pc_demo_" + part + level + ".mmf", bytes);
}

// A rigid node of boxes (centre, half extents) below the node it is hung on.
MeshNode RigidBoxes(const std::u16string& name, std::initializer_list<std::array<std::array<float, 3>, 2>> boxes) {
    MeshNode n;
    n.name = name;
    // All boxes share the first sub-mesh; linksPerVertex stays 0, so the node has no links.
    for (const auto& box : boxes) AppendBox(n, box[0], box[1], NoLinks);
    return n;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleDemoPlayerFiles() {
    const Skeleton s = SampleDemoPlayer();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    AddDemoPart(files, "face", SkinnedPieces(s, u"face", {{6, 7, 0.35f}, {7, 0, 0.8f, 2.0f}}), u"pc_demo_face.tga",
                false);
    // The hair over the top and the back of the head, on the head bone.
    MeshNode hair;
    hair.name = u"hair";
    hair.linksPerVertex = 1;
    for (const Bone& b : s.bones) hair.palette.push_back(b.id);
    const uint16_t head = 6;  // "Bip01 Head" in the bone list
    AppendBox(hair, {0.0f, 15.3f, 0.15f}, {0.9f, 0.6f, 0.7f},
              [head](const std::array<float, 3>&) { return std::vector<MeshLink>{{head, 1.0f}}; });
    AddDemoPart(files, "hair", hair, u"pc_demo_hair.tga", false);
    AddDemoPart(files, "body",
                SkinnedPieces(s, u"body",
                              {{2, 3, 1.1f}, {3, 4, 1.2f}, {4, 5, 1.3f}, {5, 6, 1.4f}, {9, 10, 0.35f}, {21, 22, 0.35f}}),
                u"pc_demo_skin.tga", true);
    AddDemoPart(files, "legs", SkinnedPieces(s, u"legs", {{16, 17, 0.45f}, {17, 18, 0.38f}, {28, 29, 0.45f}, {29, 30, 0.38f}}),
                u"pc_demo_legs.tga", false);
    AddDemoPart(files, "hands",
                SkinnedPieces(s, u"hands", {{10, 12, 0.3f}, {12, 0, 0.22f, -0.9f}, {22, 24, 0.3f}, {24, 0, 0.22f, -0.9f}}),
                u"pc_demo_skin.tga", false);
    AddDemoPart(files, "feet", SkinnedPieces(s, u"feet", {{18, 0, 0.35f}, {19, 0, 0.3f}, {30, 0, 0.35f}, {31, 0, 0.3f}}),
                u"pc_demo_feet.tga", false);
    // The sword hangs from the right hand's node, its blade pointing down; the trace runs
    // from just below the guard to the tip.
    MeshNode sword = RigidBoxes(u"sword", {{{{0.0f, 0.0f, 0.0f}, {0.1f, 0.5f, 0.1f}}},
                                           {{{0.0f, -0.6f, 0.0f}, {0.5f, 0.1f, 0.15f}}},
                                           {{{0.0f, -2.6f, 0.0f}, {0.08f, 1.9f, 0.3f}}}});
    sword.subMeshes.front().diffuse = u"pc_demo_sword.tga";
    Mesh swordMesh = Single(std::move(sword));
    swordMesh.writeBlade = true;
    // The blade box spans y -2.6 +/- 1.9, from -4.5 to -0.7, so the tip and base are its two ends.
    swordMesh.bladeTip = {0.0f, -4.5f, 0.0f};
    swordMesh.bladeBase = {0.0f, -0.7f, 0.0f};
    files.emplace_back("pc_demo_sword.mmf", WriteMesh(swordMesh));
    MeshNode shield = RigidBoxes(u"shield", {{{{0.2f, 0.0f, 0.0f}, {0.1f, 1.2f, 0.9f}}}});
    shield.subMeshes.front().diffuse = u"pc_demo_shield.tga";
    files.emplace_back("pc_demo_shield.mmf", WriteMesh(Single(std::move(shield))));

    // The textures: plain colours, the skin's "_un" and the hair's "_en" variants marking the
    // meshes that take the two chosen colours.
    using plat::d3d::FMT_A8R8G8B8;
    // Each texture is a 4 x 4, single-level A8R8G8B8 DDS of one colour.
    const auto solid = [](uint32_t argb) { return fixtures::MakeDds(FMT_A8R8G8B8, 4, 4, 1, Solid(argb, 4)); };
    files.emplace_back("pc_demo_face.dds", solid(0xFFE0B090u));
    files.emplace_back("pc_demo_hair.dds", solid(0xFF806040u));
    files.emplace_back("pc_demo_hair_en.dds", solid(0xFFFFFFFFu));
    files.emplace_back("pc_demo_skin.dds", solid(0xFFD0A080u));
    files.emplace_back("pc_demo_skin_un.dds", solid(0xFFFFFFFFu));
    files.emplace_back("pc_demo_legs.dds", solid(0xFF404870u));
    files.emplace_back("pc_demo_feet.dds", solid(0xFF503020u));
    files.emplace_back("pc_demo_sword.dds", solid(0xFFC8C8D0u));
    files.emplace_back("pc_demo_shield.dds", solid(0xFF905020u));
    return files;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleMeshFiles() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;

    Mesh cube = Single(BoxNode(u"cube", {0, 0, 0}, {1, 1, 1}, u"maps\\checker.tga"));
    NamedBox box;
    // The named box takes the node's id, 0, and a name; its other fields are left as NamedBox sets
    // them.
    box.id = cube.nodes[0].id;
    box.name = u"cube";
    cube.boxes.push_back(box);
    files.emplace_back("cube.mmf", WriteMesh(cube));

    MeshNode plane = Quad(u"plane", 2.0f, 1, u"checker.tga");
    plane.subMeshes[0].flag1 = 1;  // two-sided
    files.emplace_back("plane.mmf", WriteMesh(Single(plane)));

    // Link counts 1 to 4 give cylinder1.mmf to cylinder4.mmf.
    for (uint8_t links = 1; links <= 4; ++links)
        files.emplace_back("cylinder" + std::to_string(links) + ".mmf", WriteMesh(SampleCylinder(links)));

    // The figure is written once and stored under all three detail names.
    const std::vector<uint8_t> figure = WriteMesh(SampleFigureMesh());
    files.emplace_back("figure.mmf", figure);
    files.emplace_back("figure_5.mmf", figure);
    files.emplace_back("figure_2.mmf", figure);
    const std::vector<uint8_t> parts = WriteMesh(SampleFigureParts());
    files.emplace_back("figure_parts.mmf", parts);
    files.emplace_back("figure_parts_5.mmf", parts);
    files.emplace_back("figure_tailed.mmf", WriteMesh(SampleTailedParts()));

    // Coloured and with tangents: a plain left half and a blended right half.
    MeshNode tangent = Quad(u"tangent", 2.0f, 2, u"checker.tga");
    tangent.colour = 1;
    tangent.extra = 1;
    tangent.subMeshes[1].flag2 = 1;
    // Two strips give 8 vertices, each with a white colour and the extra set (1, 0, 0, 1); only
    // the second sub-mesh carries flag 2.
    for (size_t i = 0; i < tangent.positions.size() / 3; ++i) {
        tangent.colours.insert(tangent.colours.end(), {1.0f, 1.0f, 1.0f});
        tangent.extra4.insert(tangent.extra4.end(), {1.0f, 0.0f, 0.0f, 1.0f});
    }
    files.emplace_back("tangent.mmf", WriteMesh(Single(tangent)));

    Mesh glow = Single(Quad(u"flame_GLOW", 1.0f, 1, u"glow.tga"));
    MeshNode base = BoxNode(u"base", {0, -1.2f, 0}, {1, 0.2f, 1}, u"checker.tga");
    base.id = 1;
    glow.nodes.push_back(base);
    files.emplace_back("glow.mmf", WriteMesh(glow));

    MeshNode sword = BoxNode(u"sword", {0, -1.0f, 0}, {0.08f, 1.0f, 0.2f}, u"blade.tga");
    // Both the parent's id and its name are set on the node.
    sword.parentId = 16;
    sword.parentName = u"Bip01 R Hand";
    files.emplace_back("sword.mmf", WriteMesh(Single(sword)));

    Mesh shapes;
    SimpleMeshDesc ground;
    ground.kind = 1;
    // Ground: a square at y 0 made of two faces with one +Y normal each; the wall is one triangle
    // with a -Z normal.
    ground.positions = {-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4};
    ground.indices = {0, 2, 1, 0, 3, 2};
    ground.normals = {0, 1, 0, 0, 1, 0};
    SimpleMeshDesc wall;
    wall.kind = 2;
    wall.positions = {0, 0, 0, 0, 3, 0, 3, 0, 0};
    wall.indices = {0, 1, 2};
    wall.normals = {0, 0, -1};
    shapes.simple = {ground, wall};
    // The file box is set by hand, since simple shapes never pass through FitBox.
    shapes.boxMin = {-4, 0, -4};
    shapes.boxMax = {4, 3, 4};
    files.emplace_back("shapes.mmf", WriteMesh(shapes));
    return files;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleTextureFiles() {
    using plat::d3d::FMT_A8R8G8B8;
    // A checker of 4 x 4 blocks, red and blue.
    ByteWriter checker;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) checker.U32(((x / 4 + y / 4) % 2) ? 0xFF2040E0u : 0xFFE03020u);
    return {
        {"checker.dds", fixtures::MakeDds(FMT_A8R8G8B8, 16, 16, 1, checker.Take())},
        {"checker_s.dds", fixtures::MakeDds(FMT_A8R8G8B8, 4, 4, 1, Solid(0xFF808080u, 4))},
        {"checker_r.dds", fixtures::MakeDds(FMT_A8R8G8B8, 4, 4, 1, Solid(0xFF404040u, 4))},
        {"figure.dds", fixtures::MakeDds(FMT_A8R8G8B8, 4, 4, 1, Solid(0xFFC08850u, 4))},
        {"blade.dds", fixtures::MakeDds(FMT_A8R8G8B8, 4, 4, 1, Solid(0xFFC8C8D0u, 4))},
        {"glow.dds", fixtures::MakeDds(FMT_A8R8G8B8, 4, 4, 1, Solid(0xFFFFA020u, 4))},
        // The figure's parts: the body and the legs share one texture.
        {"body.dds", PartChecker(128, 0xFFF80000u, 0xFFFFFF00u)},
        {"head.dds", PartChecker(64, 0xFF0000F8u, 0xFF00FC00u)},
    };
}

}  // namespace modelw
