#pragma once
// The records the engine's model files share (meshes, skeletons, animations): the node
// record of a mesh node or a bone, the animated node with its three key tracks, and the
// named oriented box; and the readers of their fields.
//
// The files are chunked (common/file/Chunk.h): every known chunk is read by its content from
// its body, bounded by its size and clamped to the bytes there (ChunkReader::NextClamped). A
// field cut short by the end of its body keeps the value it had, so a value present in the
// file is never lost and no default becomes zero.
#include <cstdint>
#include <vector>

#include "common/io/ByteReader.h"
#include "common/string/MoString.h"
#include "engine/scene/QelOBB.h"
#include "platform/render/D3DXMath.h"

// A node of a model file: a mesh node of a mesh file, a bone of a skeleton file, the node an
// animation animates.
class QelExportedNode {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Quaternion = plat::d3dx::Quaternion;
    using Matrix = plat::d3dx::Matrix;
    static constexpr uint16_t kNoId = 0xFFFF;

    QelExportedNode();
    virtual ~QelExportedNode() = default;
    QelExportedNode(const QelExportedNode&) = delete;
    QelExportedNode& operator=(const QelExportedNode&) = delete;

    uint16_t id = kNoId;
    uint16_t parentId = kNoId;
    MoString name;
    MoString parentName;
    uint8_t hasRenderA = 0;
    uint16_t renderA = 0;
    uint8_t hasRenderB = 0;
    uint16_t renderB = 255;
    uint32_t kind = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    // Zero until its chunk is read.
    Vector3 scale{0.0f, 0.0f, 0.0f};
    // The identity until its chunk sets it.
    Matrix matrix;
    // The skeleton files' further id of a bone.
    uint16_t extraId = 0;
};

// One key of a position or scale track: a frame number and a vector.
struct QelVectorKey {
    uint16_t frame = 0;
    plat::d3dx::Vector3 value{0.0f, 0.0f, 0.0f};
};

// One key of a rotation track: a frame number and a quaternion.
struct QelRotationKey {
    uint16_t frame = 0;
    plat::d3dx::Quaternion value{0.0f, 0.0f, 0.0f, 1.0f};
};

// An animated node: the node record and its position, rotation and scale tracks. After
// loading, key i of a track with more than one key belongs to frame i.
class QelExportedAniNode : public QelExportedNode {
public:
    std::vector<QelVectorKey> posKeys;
    std::vector<QelRotationKey> rotKeys;
    std::vector<QelVectorKey> sclKeys;
};

// A named oriented box of a model file.
class QelNamedBox {
public:
    // The chunk of one box holds its id, name and box in the sub-chunks base + 1, + 2 and + 3
    // (the mesh and the skeleton file each have their own base); others are skipped.
    bool Read(ByteReader body, uint32_t tagBase);

    uint16_t id = QelExportedNode::kNoId;
    MoString name;
    QelOBB box;
};

// The field readers of the model files. Each reads a whole field or, cut short, leaves the
// value as it was and answers false.
namespace qelmodel {

bool ReadVector(ByteReader& r, plat::d3dx::Vector3& out);
bool ReadQuaternion(ByteReader& r, plat::d3dx::Quaternion& out);
// A u16 count of UTF-16 units and the units, read whole whatever their count.
bool ReadString(ByteReader& r, MoString& out);
// Four rows of three floats into a 4x4 matrix whose fourth column is (0, 0, 0, 1).
bool ReadMatrix43(ByteReader& r, plat::d3dx::Matrix& out);
// The centre, the three axes and the three half extents.
bool ReadOBB(ByteReader& r, QelOBB& out);

// Exact equality of every component, as the tracks compare their keys.
inline bool SameValue(const plat::d3dx::Vector3& a, const plat::d3dx::Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool SameValue(const plat::d3dx::Quaternion& a, const plat::d3dx::Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
// Between two keys by t: linear for vectors, spherical for rotations.
inline void Interpolate(const plat::d3dx::Vector3& a, const plat::d3dx::Vector3& b, float t, plat::d3dx::Vector3* out) {
    plat::d3dx::Vec3Lerp(out, &a, &b, t);
}
inline void Interpolate(const plat::d3dx::Quaternion& a, const plat::d3dx::Quaternion& b, float t,
                        plat::d3dx::Quaternion* out) {
    plat::d3dx::QuaternionSlerp(out, &a, &b, t);
}

}  // namespace qelmodel
