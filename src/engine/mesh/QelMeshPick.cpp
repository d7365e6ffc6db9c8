// The face picks of the vertex-buffer classes: a ray or a swept quad against the faces of the
// mesh entity that draws from the buffer, in world space. One frame serves every class (the
// vertex data locked once, the matrices fetched once, each sub-mesh's indices locked in
// turn); the classes differ in how a vertex reaches the world and which hit they keep.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/log/QelLog.h"
#include "engine/mesh/QelIntersectRayTriangle.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBufferFactory.h"

namespace dx = plat::d3dx;
using dx::Vector3;
using namespace plat::d3d;

namespace {

// The palette the picks fill: the most bones a mesh's bone list holds.
constexpr uint32_t kPaletteSize = 64;
constexpr float kFarDistance = 1000000000.0f;
constexpr float kLowHeight = -1000000000.0f;
constexpr Vector3 kDown{0.0f, -1.0f, 0.0f};

// The engine log lines of one operation of one class, each with the failing call's result.
struct PickLines {
    const char16_t* vertexLock;
    const char16_t* vertexUnlock;
    const char16_t* indexLock;
    const char16_t* indexUnlock;
};

void LogResult(const char16_t* line, Result r) {
    const auto packed = plat::MakeFormatArgs(int32_t(r));
    VQelLogPrintf(MainLogHolder(), line, packed);
}

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Distance(const Vector3& a, const Vector3& b) {
    const Vector3 d = Sub(a, b);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The unit normal of the face's front side, (V1 - V0) x (V2 - V0).
Vector3 FaceNormal(const Vector3& v0, const Vector3& v1, const Vector3& v2) {
    const Vector3 e1 = Sub(v1, v0), e2 = Sub(v2, v0);
    Vector3 n{};
    dx::Vec3Cross(&n, &e1, &e2);
    dx::Vec3Normalize(&n, &n);
    return n;
}

// Vec3TransformCoord's arithmetic in line, operation for operation (so every point is the
// same to the last bit): the picks move three vertices per face, and the call and the
// division by a w of exactly 1 were most of a pick's time.
[[gnu::always_inline]] inline void TransformCoord(Vector3* out, const Vector3& v, const dx::Matrix& m) {
    const float x = v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41;
    const float y = v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42;
    const float z = v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43;
    const float w = v.x * m._14 + v.y * m._24 + v.z * m._34 + m._44;
    if (w == 1.0f) {
        *out = Vector3{x, y, z};
        return;
    }
    const float inv = w != 0.0f ? 1.0f / w : 0.0f;
    *out = Vector3{x * inv, y * inv, z * inv};
}

// One face as the steps see it: its corners in the world, its material's two-sided flag
// and the bytes of the vertex of its third index.
struct Face {
    Vector3 v[3];
    bool twoSided;
    const uint8_t* third;
};

// How the vertices of one call reach the world: by the world matrix (no links), or by the
// palette matrix of each vertex's first blend index.
class VertexMover {
public:
    VertexMover(QelVertexBuffer& vb, QelMeshEntity& entity, uint32_t links) : links_(links) {
        QelSubMesh* first = entity.GetSubMeshCount() ? entity.GetSubMesh(0) : nullptr;
        if (links_ == 0) {
            dx::MatrixIdentity(&world_);
            if (first) entity.GetWorldMatrix(&world_, *first);
            return;
        }
        // Entries the entity does not write stay identities; the bone-count check below keeps
        // every vertex off them anyway.
        for (dx::Matrix& m : palette_) dx::MatrixIdentity(&m);
        if (first) entity.FillBonePalette(palette_, kPaletteSize, *first);
        bones_ = std::min<uint32_t>(entity.GetEntityBoneCount(), kPaletteSize);
        const int32_t format = vb.GetFormatId();
        if (format >= 3 && format < int32_t(std::size(kQelVertexFormats))) {
            const QelVertexLayout& layout = kQelVertexFormats[format].layout;
            indexAt_ = (layout.colour ? 28u : 24u) + 8u + (layout.tangent ? 16u : 0u) + 4u * layout.links;
        } else {
            bones_ = 0;
        }
    }

    // The vertex's position in the world; false when its first blend index names no bone of
    // the mesh (not finite, negative, past the bone list or the palette).
    [[gnu::always_inline]] bool Move(const uint8_t* vertex, Vector3* out) const {
        Vector3 position;
        std::memcpy(&position, vertex, sizeof position);
        if (links_ == 0) {
            TransformCoord(out, position, world_);
            return true;
        }
        float index = 0.0f;
        std::memcpy(&index, vertex + indexAt_, sizeof index);
        if (!std::isfinite(index) || index < 0.0f || index >= float(bones_)) return false;
        TransformCoord(out, position, palette_[uint32_t(index)]);
        return true;
    }

    // Bytes of a vertex the mover reads.
    uint32_t Reach() const { return links_ == 0 ? 12u : indexAt_ + 4u; }

private:
    uint32_t links_;
    uint32_t bones_ = 0;
    uint32_t indexAt_ = 0;
    dx::Matrix world_{};
    dx::Matrix palette_[kPaletteSize];
};

// The frame of every pick. `step` runs per face and answers whether it accepted a hit;
// `firstHitEnds` stops at the first accepted hit.
template <class Step>
bool PickFaces(QelVertexBuffer& vb, QelMeshEntity* entity, uint32_t links, const PickLines& lines,
               bool firstHitEnds, Step&& step) {
    if (!entity) return false;
    VertexBuffer* data = vb.GetSystemCopy() ? vb.GetSystemCopy() : vb.GetD3DVertexBuffer();
    void* locked = nullptr;
    const Result vr = data ? data->Lock(0, 0, &locked, 0) : ERR_INVALIDCALL;
    if (Failed(vr)) {
        LogResult(lines.vertexLock, vr);
        return false;
    }
    const auto* vertices = static_cast<const uint8_t*>(locked);
    const VertexMover mover(vb, *entity, links);
    const uint32_t stride = vb.GetStride();
    // Vertices past the locked bytes (a hostile count or index) are never read.
    uint32_t vertexCount = vb.GetVertexCount();
    if (stride < std::max<uint32_t>(mover.Reach(), 24u))
        vertexCount = 0;
    else
        vertexCount = std::min<uint32_t>(vertexCount, data->Length() / stride);

    // Each vertex is moved once, not once per face that names it (a vertex of a grid serves
    // six faces): the same arithmetic, so the same points. The store stays with the thread.
    struct MovedVertex {
        Vector3 at;
        bool usable;
    };
    thread_local std::vector<MovedVertex> moved;
    if (moved.size() < vertexCount) moved.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        moved[i].usable = mover.Move(vertices + size_t(i) * stride, &moved[i].at);

    bool hit = false;
    const uint16_t subCount = entity->GetSubMeshCount();
    for (uint16_t s = 0; s < subCount; ++s) {
        const QelSubMesh* sub = entity->GetSubMesh(s);
        const QelMaterialInfo* material = sub ? sub->GetMaterial() : nullptr;
        if (!material) continue;
        IndexBuffer* indexData = material->m_pIndexCopy ? material->m_pIndexCopy : material->m_pIndexBuffer;
        void* lockedIndices = nullptr;
        const Result ir = indexData ? indexData->Lock(0, 0, &lockedIndices, 0) : ERR_INVALIDCALL;
        if (Failed(ir)) {
            LogResult(lines.indexLock, ir);
            continue;
        }
        const auto* indices = static_cast<const uint16_t*>(lockedIndices);
        const uint32_t faces = std::min<uint32_t>(material->m_nPrimitiveCount, indexData->Length() / 6u);
        Face face{};
        face.twoSided = material->m_bTwoSided != 0;
        for (uint32_t f = 0; f < faces; ++f) {
            bool usable = true;
            for (uint32_t k = 0; k < 3 && usable; ++k) {
                const uint32_t index = indices[3 * f + k];
                usable = index < vertexCount && moved[index].usable;
                if (!usable) break;
                face.v[k] = moved[index].at;
                if (k == 2) face.third = vertices + size_t(index) * stride;
            }
            if (!usable) continue;
            if (step(face)) {
                hit = true;
                if (firstHitEnds) break;
            }
        }
        const Result ur = indexData->Unlock();
        if (Failed(ur)) LogResult(lines.indexUnlock, ur);
        if (firstHitEnds && hit) break;
    }
    const Result vu = data->Unlock();
    if (Failed(vu)) LogResult(lines.vertexUnlock, vu);
    return hit;
}

// The quad's axis-aligned bounds: a face wholly beyond one side is not cut.
struct QuadBounds {
    Vector3 low, high;
    QuadBounds(const Vector3& c1, const Vector3& c2, const Vector3& c3, const Vector3& c4) {
        low = {std::min({c1.x, c2.x, c3.x, c4.x}), std::min({c1.y, c2.y, c3.y, c4.y}),
               std::min({c1.z, c2.z, c3.z, c4.z})};
        high = {std::max({c1.x, c2.x, c3.x, c4.x}), std::max({c1.y, c2.y, c3.y, c4.y}),
                std::max({c1.z, c2.z, c3.z, c4.z})};
    }
    // Every comparison made, without branches (bitwise on the truth values): a pick asks it
    // of every face.
    bool Beyond(const Vector3 v[3]) const {
        const bool below = ((v[0].x < low.x) & (v[1].x < low.x) & (v[2].x < low.x)) |
                           ((v[0].y < low.y) & (v[1].y < low.y) & (v[2].y < low.y)) |
                           ((v[0].z < low.z) & (v[1].z < low.z) & (v[2].z < low.z));
        const bool above = ((v[0].x > high.x) & (v[1].x > high.x) & (v[2].x > high.x)) |
                           ((v[0].y > high.y) & (v[1].y > high.y) & (v[2].y > high.y)) |
                           ((v[0].z > high.z) & (v[1].z > high.z) & (v[2].z > high.z));
        return below | above;
    }
};

// The highest point of a face cut by the quad or lying under its fourth corner. `ray` gives
// the corners of the downward ray's face and `facing` the facing rule of a candidate;
// the buffer classes differ in both.
struct SquareQuery {
    const Vector3& c1;
    const Vector3& c2;
    const Vector3& c3;
    const Vector3& c4;
    const Vector3& direction;
    float* distance;
    Vector3* hitPoint;
    Vector3* normal;
    QuadBounds bounds{c1, c2, c3, c4};
    float best = kLowHeight;

    // rayReversed: the downward ray meets (V0, V2, V1).
    bool Step(const Face& face, bool rayReversed) {
        const Vector3& v0 = face.v[0];
        const Vector3& v1 = face.v[1];
        const Vector3& v2 = face.v[2];
        bool accepted = false;
        const bool beyond = bounds.Beyond(face.v);
        for (int k = 0; k < 3; ++k) {
            Vector3 candidate{};
            if (k < 2) {
                if (beyond) continue;
                int32_t coplanar = 0;
                Vector3 source{}, target{};
                const bool cut = k == 0 ? QelIntersectSquareTriangle(c1, c2, c3, v0, v1, v2, &coplanar, &source, &target)
                                        : QelIntersectSquareTriangle(c2, c4, c3, v0, v1, v2, &coplanar, &source, &target);
                // A face coplanar with the quad half gives no segment, so no point: the
                // downward ray still finds a face lying under c4.
                if (!cut || coplanar) continue;
                candidate = target.y > source.y ? target : source;
            } else {
                float along = 0.0f;
                const bool down = rayReversed ? QelIntersectRayTriangle(c4, kDown, v0, v2, v1, &candidate, &along, nullptr)
                                              : QelIntersectRayTriangle(c4, kDown, v0, v1, v2, &candidate, &along, nullptr);
                if (!down) continue;
            }
            if (!(candidate.y > best)) continue;
            const Vector3 n = FaceNormal(v0, v1, v2);
            if (!face.twoSided) {
                const bool away = k == 2 ? n.y <= 0.0f : dx::Vec3Dot(&direction, &n) >= 0.0f;
                if (away) continue;
            }
            best = candidate.y;
            *distance = Distance(c1, candidate);
            *hitPoint = candidate;
            *normal = n;
            accepted = true;
        }
        return accepted;
    }
};

// ---- The shader-skinned classes ------------------------------------------------------------

bool RigidRay(QelVertexBuffer& vb, const Vector3& origin, const Vector3& direction, QelMeshEntity* entity,
              float* distance, Vector3* hitPoint, Vector3* normal) {
    static constexpr PickLines kLines{u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock(%d)",
                                      u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock",
                                      u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock (%d)",
                                      u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Index Buffer Unlock (%d)"};
    float best = kFarDistance;
    return PickFaces(vb, entity, 0, kLines, false, [&](const Face& face) {
        const Vector3 n = FaceNormal(face.v[0], face.v[1], face.v[2]);
        bool accepted = false;
        // Both sides compare the distance from the origin to the hit point, so a direction
        // that is not of unit length ranks the faces the same way.
        auto offer = [&](const Vector3& a, const Vector3& b, const Vector3& c) {
            Vector3 point{};
            float along = 0.0f;
            if (!QelIntersectRayTriangle(origin, direction, a, b, c, &point, &along, nullptr)) return;
            const float d = Distance(origin, point);
            if (!(d < best)) return;
            best = d;
            *distance = d;
            *hitPoint = point;
            *normal = n;
            accepted = true;
        };
        offer(face.v[0], face.v[1], face.v[2]);
        if (face.twoSided) offer(face.v[0], face.v[2], face.v[1]);
        return accepted;
    });
}

bool SkinnedRay(QelVertexBuffer& vb, uint32_t links, const PickLines& lines, const Vector3& origin,
                const Vector3& direction, QelMeshEntity* entity, float* distance, Vector3* hitPoint, Vector3* normal) {
    return PickFaces(vb, entity, links, lines, true, [&](const Face& face) {
        Vector3 point{};
        float along = 0.0f;
        bool hit = QelIntersectRayTriangle(origin, direction, face.v[0], face.v[1], face.v[2], &point, &along, nullptr);
        if (!hit && face.twoSided)
            hit = QelIntersectRayTriangle(origin, direction, face.v[0], face.v[2], face.v[1], &point, &along, nullptr);
        if (!hit) return false;
        *distance = along;
        *hitPoint = point;
        std::memcpy(normal, face.third + 12, sizeof *normal);
        return true;
    });
}

bool Square(QelVertexBuffer& vb, uint32_t links, const PickLines& lines, const Vector3& c1, const Vector3& c2,
            const Vector3& c3, const Vector3& c4, const Vector3& direction, QelMeshEntity* entity, float* distance,
            Vector3* hitPoint, Vector3* normal, bool rayReversed) {
    SquareQuery query{c1, c2, c3, c4, direction, distance, hitPoint, normal};
    return PickFaces(vb, entity, links, lines, false,
                     [&](const Face& face) { return query.Step(face, rayReversed); });
}

constexpr PickLines RayLines(const char16_t* lock, const char16_t* unlock, const char16_t* ilock,
                             const char16_t* iunlock) {
    return {lock, unlock, ilock, iunlock};
}

constexpr PickLines kLinkRay[4] = {
    RayLines(u"[Qel1LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock (%d)",
             u"[Qel1LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock (%d)",
             u"[Qel1LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock (%d)",
             u"[Qel1LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Unlock (%d)"),
    RayLines(u"[Qel2LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock (%d)",
             u"[Qel2LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock (%d)",
             u"[Qel2LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock (%d)",
             u"[Qel2LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Unlock (%d)"),
    RayLines(u"[Qel3LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock (%d)",
             u"[Qel3LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock (%d)",
             u"[Qel3LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock (%d)",
             u"[Qel3LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Unlock (%d)"),
    RayLines(u"[Qel4LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock (%d)",
             u"[Qel4LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock (%d)",
             u"[Qel4LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock (%d)",
             u"[Qel4LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Unlock (%d)"),
};

constexpr PickLines kLinkSquare[4] = {
    RayLines(u"[Qel1LinkVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Lock (%d)",
             u"[Qel1LinkVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Unlock (%d)",
             u"[Qel1LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Lock (%d)",
             u"[Qel1LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Unlock (%d)"),
    RayLines(u"[Qel2LinkVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Lock (%d)",
             u"[Qel2LinkVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Unlock (%d)",
             u"[Qel2LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Lock (%d)",
             u"[Qel2LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Unlock (%d)"),
    RayLines(u"[Qel3LinkVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Lock (%d)",
             u"[Qel3LinkVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Unlock (%d)",
             u"[Qel3LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Lock (%d)",
             u"[Qel3LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Unlock (%d)"),
    RayLines(u"[Qel4LinkVertexBuffer::IntersectSquareToFacee] Fail Vertex Buffer Lock (%d)",
             u"[Qel4LinkVertexBuffer::IntersectSquareToFacee] Fail Vertex Buffer Unlock (%d)",
             u"[Qel4LinkVertexBuffer::IntersectSquareToFacee] Fail Index Buffer Lock (%d)",
             u"[Qel4LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Unlock (%d)"),
};

constexpr PickLines kRigidSquare{u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock (%d)",
                                 u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer unlock (%d)",
                                 u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock (%d)",
                                 u"[QelRigidVertexBuffer::IntersectRayToFace] Fail Index Buffer Unlock (%d)"};

constexpr PickLines kSimpleRay{u"[QelSimpleVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock (%d)",
                               u"[QelSimpleVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock (%d)",
                               u"[QelSimpleVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock (%d)",
                               u"[QelSimpleVertexBuffer::IntersectRayToFace] Fail Index Buffer Unlock (%d)"};
constexpr PickLines kSimpleSquare{u"[QelSimpleVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Lock (%d)",
                                  u"[QelSimpleVertexBuffer::IntersectSquareToFace] Fail Vertex Buffer Unlock (%d)",
                                  u"[QelSimpleVertexBuffer::IntersectSquareToFace] Fail Index Buffer Lock (%d)",
                                  u"[QelSimpleVertexBuffer::IntersectSquareToFace] Fail Index Buffer Unlock (%d)"};

}  // namespace

// ---- The rigid class ----

bool QelRigidVertexBuffer::IntersectRayToFace(const Vector3& origin, const Vector3& direction, QelMeshEntity* entity,
                                              float* distance, Vector3* hitPoint, Vector3* normal) {
    return RigidRay(*this, origin, direction, entity, distance, hitPoint, normal);
}

bool QelRigidVertexBuffer::IntersectSquareToFace(const Vector3& c1, const Vector3& c2, const Vector3& c3,
                                                 const Vector3& c4, const Vector3& direction, QelMeshEntity* entity,
                                                 float* distance, Vector3* hitPoint, Vector3* normal) {
    return Square(*this, 0, kRigidSquare, c1, c2, c3, c4, direction, entity, distance, hitPoint, normal, false);
}

// ---- The link classes ----

template <uint32_t Links>
bool QelLinkVertexBuffer<Links>::IntersectRayToFace(const Vector3& origin, const Vector3& direction,
                                                    QelMeshEntity* entity, float* distance, Vector3* hitPoint,
                                                    Vector3* normal) {
    return SkinnedRay(*this, Links, kLinkRay[Links - 1], origin, direction, entity, distance, hitPoint, normal);
}

template <uint32_t Links>
bool QelLinkVertexBuffer<Links>::IntersectSquareToFace(const Vector3& c1, const Vector3& c2, const Vector3& c3,
                                                       const Vector3& c4, const Vector3& direction,
                                                       QelMeshEntity* entity, float* distance, Vector3* hitPoint,
                                                       Vector3* normal) {
    return Square(*this, Links, kLinkSquare[Links - 1], c1, c2, c3, c4, direction, entity, distance, hitPoint, normal,
                  false);
}

template class QelLinkVertexBuffer<1>;
template class QelLinkVertexBuffer<2>;
template class QelLinkVertexBuffer<3>;
template class QelLinkVertexBuffer<4>;

// ---- The CPU-skinned buffers ----

bool QelSimpleVertexBuffer::IntersectRayToFace(const Vector3& origin, const Vector3& direction,
                                               QelMeshEntity* entity, float* distance, Vector3* hitPoint,
                                               Vector3* normal) {
    if (!entity) return false;
    // Callers rely on the early answer; it reports a hit at the ray's origin, never values
    // left from before.
    if (entity->GetCreationFlag()) {
        *distance = 0.0f;
        *hitPoint = origin;
        return true;
    }
    return PickFaces(*this, entity, 0, kSimpleRay, true, [&](const Face& face) {
        Vector3 point{};
        float along = 0.0f;
        bool hit = QelIntersectRayTriangle(origin, direction, face.v[0], face.v[2], face.v[1], &point, &along, nullptr);
        if (!hit && face.twoSided)
            hit = QelIntersectRayTriangle(origin, direction, face.v[0], face.v[1], face.v[2], &point, &along, nullptr);
        if (!hit) return false;
        *distance = along;
        *hitPoint = point;
        return true;
    });
}

bool QelSimpleVertexBuffer::IntersectSquareToFace(const Vector3& c1, const Vector3& c2, const Vector3& c3,
                                                  const Vector3& c4, const Vector3& direction, QelMeshEntity* entity,
                                                  float* distance, Vector3* hitPoint, Vector3* normal) {
    return Square(*this, 0, kSimpleSquare, c1, c2, c3, c4, direction, entity, distance, hitPoint, normal, true);
}
