#pragma once
// The vertex-buffer classes of the shader-skinned formats 3 to 22 and the factory that picks
// a class for a mesh. Five link classes (rigid, 1 to 4 bone links) derive from
// QelVertexBuffer; each is the base of its colour, tangent and colour-and-tangent variants.
// A variant's constructor runs its link class's and then stores its own format id.
//
// The factory's kind 0 makes the two CPU-skinned buffers of QelSimpleVertexBuffer.h instead.
//
// The vertex-format codes of formats 7, 12, 19 and 20 describe more bytes than their
// strides hold; they only ever reach the device together with a declaration, which fixes
// the layout the shaders read.
#include <cstdint>

#include "engine/mesh/QelVertexBuffer.h"

// One row of the formats table.
struct QelVertexFormat {
    QelVertexLayout layout;
    uint32_t fvf;
    // The entry of the mesh manager's declaration table that describes the layout; -1 for
    // the CPU-skinned formats, which have none.
    int32_t declaration;
};

// Indexed by format id; id 2 is not used.
inline constexpr QelVertexFormat kQelVertexFormats[23] = {
    {{0, false, false, 32}, 0x112, -1},      {{0, true, false, 36}, 0x152, -1},
    {{0, false, false, 0}, 0, -1},           {{0, false, false, 32}, 0x112, 0},
    {{1, false, false, 40}, 0x212, 1},       {{2, false, false, 48}, 0x80212, 2},
    {{3, false, false, 56}, 0x140312, 3},    {{4, false, false, 64}, 0x540412, 4},
    {{0, true, false, 36}, 0x152, 5},        {{1, true, false, 44}, 0x252, 6},
    {{2, true, false, 52}, 0x80252, 7},      {{3, true, false, 60}, 0x140352, 8},
    {{4, true, false, 68}, 0x540452, 9},     {{0, false, true, 48}, 0x80212, 15},
    {{1, false, true, 56}, 0x80312, 16},     {{2, false, true, 64}, 0x280312, 17},
    {{3, false, true, 72}, 0x580412, 18},    {{4, false, true, 80}, 0xa80412, 19},
    {{0, true, true, 52}, 0x80252, 10},      {{1, true, true, 60}, 0x80452, 11},
    {{2, true, true, 68}, 0x280452, 12},     {{3, true, true, 76}, 0x580452, 13},
    {{4, true, true, 84}, 0xa80452, 14},
};

// SetCount and BuildVertices of one format, over its link class.
template <int32_t Format, class LinkBase>
class QelFormatVertexBuffer : public LinkBase {
public:
    static constexpr const QelVertexFormat& kFormat = kQelVertexFormats[Format];

    QelFormatVertexBuffer() { this->m_nFormatId = Format; }
    void SetCount(uint16_t count) override { this->StoreCount(count, kFormat.layout.stride, kFormat.fvf); }
    plat::d3d::Result BuildVertices(const float* positions, const float* normals, const float* texCoords,
                                    const float* colours, const float* tangents,
                                    QelVertexLinkList* links) override {
        return this->BuildLayout(kFormat.layout, positions, normals, texCoords, colours, tangents, links);
    }
};

// The face picks (QelMeshPick.cpp): the rigid class moves the vertices by the entity's world
// matrix and keeps the nearest ray hit; the link classes move each vertex by the palette
// matrix of its first blend index and keep the first ray hit. Both keep the highest square
// hit.
class QelRigidVertexBuffer : public QelFormatVertexBuffer<3, QelVertexBuffer> {
public:
    bool IntersectRayToFace(const plat::d3dx::Vector3& origin, const plat::d3dx::Vector3& direction,
                            QelMeshEntity* entity, float* distance, plat::d3dx::Vector3* hitPoint,
                            plat::d3dx::Vector3* normal) override;
    bool IntersectSquareToFace(const plat::d3dx::Vector3& c1, const plat::d3dx::Vector3& c2,
                               const plat::d3dx::Vector3& c3, const plat::d3dx::Vector3& c4,
                               const plat::d3dx::Vector3& direction, QelMeshEntity* entity, float* distance,
                               plat::d3dx::Vector3* hitPoint, plat::d3dx::Vector3* normal) override;
};

template <uint32_t Links>
class QelLinkVertexBuffer : public QelFormatVertexBuffer<3 + Links, QelVertexBuffer> {
public:
    bool IntersectRayToFace(const plat::d3dx::Vector3& origin, const plat::d3dx::Vector3& direction,
                            QelMeshEntity* entity, float* distance, plat::d3dx::Vector3* hitPoint,
                            plat::d3dx::Vector3* normal) override;
    bool IntersectSquareToFace(const plat::d3dx::Vector3& c1, const plat::d3dx::Vector3& c2,
                               const plat::d3dx::Vector3& c3, const plat::d3dx::Vector3& c4,
                               const plat::d3dx::Vector3& direction, QelMeshEntity* entity, float* distance,
                               plat::d3dx::Vector3* hitPoint, plat::d3dx::Vector3* normal) override;
};
extern template class QelLinkVertexBuffer<1>;
extern template class QelLinkVertexBuffer<2>;
extern template class QelLinkVertexBuffer<3>;
extern template class QelLinkVertexBuffer<4>;

class Qel1LinkVertexBuffer : public QelLinkVertexBuffer<1> {};
class Qel2LinkVertexBuffer : public QelLinkVertexBuffer<2> {};
class Qel3LinkVertexBuffer : public QelLinkVertexBuffer<3> {};
class Qel4LinkVertexBuffer : public QelLinkVertexBuffer<4> {};

class QelRigidColorVertexBuffer : public QelFormatVertexBuffer<8, QelRigidVertexBuffer> {};
class Qel1LinkColorVertexBuffer : public QelFormatVertexBuffer<9, Qel1LinkVertexBuffer> {};
class Qel2LinkColorVertexBuffer : public QelFormatVertexBuffer<10, Qel2LinkVertexBuffer> {};
class Qel3LinkColorVertexBuffer : public QelFormatVertexBuffer<11, Qel3LinkVertexBuffer> {};
class Qel4LinkColorVertexBuffer : public QelFormatVertexBuffer<12, Qel4LinkVertexBuffer> {};

class QelRigidTangentVertexBuffer : public QelFormatVertexBuffer<13, QelRigidVertexBuffer> {};
class Qel1LinkTangentVertexBuffer : public QelFormatVertexBuffer<14, Qel1LinkVertexBuffer> {};
class Qel2LinkTangentVertexBuffer : public QelFormatVertexBuffer<15, Qel2LinkVertexBuffer> {};
class Qel3LinkTangentVertexBuffer : public QelFormatVertexBuffer<16, Qel3LinkVertexBuffer> {};
class Qel4LinkTangentVertexBuffer : public QelFormatVertexBuffer<17, Qel4LinkVertexBuffer> {};

class QelRigidColorTangentVertexBuffer : public QelFormatVertexBuffer<18, QelRigidVertexBuffer> {};
class Qel1LinkColorTangentVertexBuffer : public QelFormatVertexBuffer<19, Qel1LinkVertexBuffer> {};
class Qel2LinkColorTangentVertexBuffer : public QelFormatVertexBuffer<20, Qel2LinkVertexBuffer> {};
class Qel3LinkColorTangentVertexBuffer : public QelFormatVertexBuffer<21, Qel3LinkVertexBuffer> {};
class Qel4LinkColorTangentVertexBuffer : public QelFormatVertexBuffer<22, Qel4LinkVertexBuffer> {};

class QelVertexBufferFactory {
public:
    // Kind 0: the CPU-skinned buffer with or without colour (the link count and tangent flag
    // not looked at), no declaration. Kind 1: the format of the selection table with its
    // matching declaration of the mesh manager; more than 4 links logs
    // "QelVertexBufferFactory::CreateVB Link Count is %d" and gives null. Any other kind, or
    // an allocation that fails: null without a line. The caller owns the buffer.
    static QelVertexBuffer* CreateVB(int32_t kind, uint16_t linkCount, bool hasColour, bool hasTangent);
    // The format id kind 1 picks (3 to 22); -1 above 4 links.
    static int32_t SelectFormat(uint16_t linkCount, bool hasColour, bool hasTangent);
};
