/*
 * Builds decal geometry and draws it. Setup fixes six planes round the centre. ProjectOnGrid then
 * takes the terrain triangles that face the normal and lie near the centre, clips each one against
 * those planes through ClipToBox and ClipPolygon, and appends the pieces as fans with AddPolygon.
 * BuildDrawVertices turns the kept positions into lifted, textured draw vertices, which
 * DrawTriangles sends in one indexed call; SetupFlat instead lays a single quad and builds its
 * draw vertices itself. Update fades the alpha over the lifetime, and pool blocks come and go
 * through a free list guarded by the pool's lock.
 */
#include "engine/render/QelDecal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/Device.h"

using plat::d3dx::Vector3;

namespace {

Vector3 V(const float v[3]) { return {v[0], v[1], v[2]}; }
void Put(float out[3], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    Vector3 out{};
    plat::d3dx::Vec3Cross(&out, &a, &b);
    return out;
}
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

void SetPlane(float plane[4], const Vector3& n, float d) {
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    plane[3] = d;
}

float PlaneDistance(const float plane[4], const Vector3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// Rotates v about a unit axis by an angle (the rotation of a rotation matrix about the
// axis, row vectors).
Vector3 RotateAbout(const Vector3& v, const Vector3& axis, float angle) {
    plat::d3dx::Matrix m;
    plat::d3dx::MatrixRotationAxis(&m, &axis, angle);
    Vector3 out{};
    plat::d3dx::Vec3TransformCoord(&out, &v, &m);
    return out;
}

}  // namespace

QelDecal::~QelDecal() = default;

// Width, height, radius, the axes, the lifetime state and the texture are left as they are; only
// the centre, normal, planes, counts and arrays are zeroed.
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

// A pool decal is destroyed by its pool and its block relinked there; a heap decal is deleted
// through the virtual destructor.
void QelDecal::Release(QelDecal* decal) {
    if (!decal) return;
    if (QelDecalPoolBase* pool = decal->m_pPool)
        pool->Return(decal);
    else
        delete decal;
}

// ---- Geometry ----------------------------------------------------------------------------------

void QelDecal::Setup(const Vector3& side, const Vector3& n, float w, float h, const Vector3& c, float depth) {
    const Vector3 second = Cross(n, side);
    Put(centre, c);
    Put(normal, n);
    Put(sideAxis, side);
    Put(secondAxis, second);
    width = w;
    height = h;
    const float sc = Dot(side, c);
    const float tc = Dot(second, c);
    const float nc = Dot(n, c);
    // Each plane keeps points P with plane.xyz . P + w >= 0. With S = (1,0,0), c.x = 10 and w = 4,
    // plane 0 keeps x >= 8 and plane 1 keeps x <= 12.
    SetPlane(planes[0], side, w * 0.5f - sc);
    SetPlane(planes[1], {-side.x, -side.y, -side.z}, sc + w * 0.5f);
    SetPlane(planes[2], second, h * 0.5f - tc);
    SetPlane(planes[3], {-second.x, -second.y, -second.z}, tc + h * 0.5f);
    // Planes 4 and 5 keep N . (P - c) between -depth and +depth, a slab of depth on each side of
    // the centre.
    SetPlane(planes[4], {-n.x, -n.y, -n.z}, nc + depth);
    SetPlane(planes[5], n, depth - nc);
    // For w = 4 and h = 3 this gives sqrt(4 + 2.25) = 2.5.
    radius = std::sqrt((w * 0.5f) * (w * 0.5f) + (h * 0.5f) * (h * 0.5f));
    vertexCount = 0;
    triangleCount = 0;
}

uint32_t QelDecal::ClipPolygon(const Vector3* in, const Pair* inPairs, const float plane[4], uint32_t count,
                               Vector3* out, Pair* outPairs) {
    // The input count must not exceed kMaxClipPoints, the size of this array.
    float distances[kMaxClipPoints];
    bool anyOutside = false;
    for (uint32_t i = 0; i < count; ++i) {
        distances[i] = PlaneDistance(plane, in[i]);
        anyOutside |= distances[i] < 0.0f;
    }
    // With nothing outside, the polygon and its pairs are copied through unchanged.
    if (!anyOutside) {
        std::copy(in, in + count, out);
        std::copy(inPairs, inPairs + count, outPairs);
        return count;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The last edge wraps back to the first point.
        const uint32_t j = (i + 1) % count;
        const bool inside = distances[i] >= 0.0f;
        if (inside && n < kMaxClipPoints) {
            out[n] = in[i];
            outPairs[n++] = inPairs[i];
        }
        const bool nextInside = distances[j] >= 0.0f;
        if (inside != nextInside && n < kMaxClipPoints) {
            // The two signs differ here, so the divisor is never zero. With d_i = 2 and d_j = -1,
            // t = 2/3, which puts the new point where the distance is 0; the pair is interpolated
            // with the same t.
            const float t = distances[i] / (distances[i] - distances[j]);
            out[n] = {in[i].x + (in[j].x - in[i].x) * t, in[i].y + (in[j].y - in[i].y) * t,
                      in[i].z + (in[j].z - in[i].z) * t};
            outPairs[n++] = {inPairs[i].a + (inPairs[j].a - inPairs[i].a) * t,
                             inPairs[i].b + (inPairs[j].b - inPairs[i].b) * t};
        }
    }
    return n;
}

uint32_t QelDecal::ClipToBox(Vector3* points, Pair* pairsIn, uint32_t count) const {
    // Right, left, far, near, above, below.
    static constexpr int kOrder[6] = {0, 1, 2, 3, 5, 4};
    // The clip writes to scratch and is copied back, so the next plane reads the previous result.
    Vector3 scratch[kMaxClipPoints];
    Pair scratchPairs[kMaxClipPoints];
    for (int plane : kOrder) {
        count = ClipPolygon(points, pairsIn, planes[plane], count, scratch, scratchPairs);
        // Once a plane removes everything, the remaining planes are skipped.
        if (count == 0) return 0;
        std::copy(scratch, scratch + count, points);
        std::copy(scratchPairs, scratchPairs + count, pairsIn);
    }
    return count;
}

// Fewer than 3 points add nothing but still count as success. Each fan adds count - 2 triangles
// for count vertices, so the index total stays below 3 x 1023 and fits in the 3072 indices.
bool QelDecal::AddPolygon(uint32_t count, const Vector3* points, const Pair* pointPairs) {
    if (count < 3) return true;
    if (vertexCount + count > kVertexLimit) return false;
    const uint32_t first = vertexCount;
    // count = 5 from first = 10 gives the triangles (10,11,12), (10,12,13) and (10,13,14).
    for (uint32_t i = 2; i < count; ++i) {
        uint16_t* tri = &drawIndices[triangleCount * 3];
        tri[0] = uint16_t(first);
        tri[1] = uint16_t(first + i - 1);
        tri[2] = uint16_t(first + i);
        ++triangleCount;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Put(positions[first + i], points[i]);
        pairs[first + i][0] = pointPairs[i].a;
        pairs[first + i][1] = pointPairs[i].b;
    }
    vertexCount += count;
    return true;
}

bool QelDecal::ProjectOnGrid(uint32_t firstRow, uint32_t rowLength, const Vector3& c, uint32_t firstColumn,
                             uint32_t size, const void* vertices, uint32_t vertexBytes) {
    // Nothing to project is not a failure.
    if (!vertices || size == 0 || rowLength == 0) return true;
    const auto* bytes = static_cast<const unsigned char*>(vertices);
    auto at = [&](uint32_t row, uint32_t column) {
        Vector3 p{};
        // Rows are laid out one after another, and the position is read from the first 12 bytes of
        // each vertex.
        std::memcpy(&p, bytes + (size_t(row) * rowLength + column) * vertexBytes, sizeof p);
        return p;
    };
    // The square's range on x and z, from its first and last vertices.
    const Vector3 first = at(firstRow, firstColumn);
    // The grid must hold size + 1 rows and columns from the first row and column.
    const Vector3 last = at(firstRow + size, firstColumn + size);
    const float minX = std::trunc(std::min(first.x, last.x));
    const float maxX = std::trunc(std::max(first.x, last.x));
    const float minZ = std::trunc(std::min(first.z, last.z));
    const float maxZ = std::trunc(std::max(first.z, last.z));
    // A centre farther than the radius outside the square's truncated x-z range skips the square
    // and returns success.
    if (c.x < minX - radius || c.x > maxX + radius || c.z < minZ - radius || c.z > maxZ + radius) return true;
    // This is a squared x-z distance: the larger of 2 radii and 8 units. For radius 2.5, 4 x 6.25
    // = 25 is below 64, so the reach is 8 units.
    const float reach = std::max(4.0f * radius * radius, 64.0f);
    const Vector3 n = V(normal);
    auto near = [&](const Vector3& p) {
        const float dx = p.x - c.x;
        const float dz = p.z - c.z;
        return dx * dx + dz * dz <= reach;
    };
    for (uint32_t r = firstRow; r < firstRow + size; ++r) {
        for (uint32_t col = firstColumn; col < firstColumn + size; ++col) {
            const Vector3 v00 = at(r, col), v01 = at(r, col + 1), v10 = at(r + 1, col), v11 = at(r + 1, col + 1);
            // The diagonal alternates with the cell's parity, as the heights do.
            const bool even = ((r + col) & 1) == 0;
            const Vector3 tris[2][3] = {
                {v00, v01, even ? v11 : v10},
                {even ? v00 : v01, v11, v10},
            };
            for (const auto& t : tris) {
                // A triangle is skipped only when all three of its corners are out of reach.
                if (!near(t[0]) && !near(t[1]) && !near(t[2])) continue;
                const Vector3 face = Cross(Sub(t[1], t[0]), Sub(t[2], t[0]));
                const float length = plat::d3dx::Vec3Length(&face);
                const float facing = Dot(n, face);
                // This keeps triangles whose face normal makes a positive cosine (above 0.0001 for
                // a unit normal) with the decal normal. The negated test also drops a NaN result.
                if (!(facing > 0.0001f * length)) continue;
                const float cosine = length > 0.0f ? facing / length : 0.0f;
                // The pair's first value is always 1; the second follows the cosine, so for a
                // cosine of 1 it is 0.9999 x 1.0001.
                const Pair pair{1.0f, std::max(0.0f, (cosine - 0.0001f) * 1.0001f)};
                Vector3 points[kMaxClipPoints] = {t[0], t[1], t[2]};
                Pair pointPairs[kMaxClipPoints] = {pair, pair, pair};
                const uint32_t count = ClipToBox(points, pointPairs, 3);
                // A full decal stops the walk with false, and the pieces already added stay.
                if (count && !AddPolygon(count, points, pointPairs)) return false;
            }
        }
    }
    return true;
}

// Planes are not set here, so this quad is never clipped.
void QelDecal::SetupFlat(const Vector3& side, const Vector3& c, float w, float h, const Vector3& n) {
    Put(centre, c);
    Put(normal, n);
    Put(sideAxis, side);
    Put(secondAxis, Cross(n, side));
    width = w;
    height = h;
    radius = std::sqrt((w * 0.5f) * (w * 0.5f) + (h * 0.5f) * (h * 0.5f));
    Vector3 a{w * 0.5f, 0.0f, 0.0f};
    Vector3 b{0.0f, 0.0f, h * 0.5f};
    const Vector3 up{0.0f, 1.0f, 0.0f};
    // The half-extents start along x and z, then turn about up x n by acos(n.y), the angle between
    // up and a unit normal. When n is parallel to up, the cross product is near zero and they are
    // not turned.
    Vector3 axis = Cross(up, n);
    const float along = Dot(n, up);
    if (plat::d3dx::Vec3Length(&axis) > 0.0001f && along >= -1.0f && along <= 1.0f) {
        plat::d3dx::Vec3Normalize(&axis, &axis);
        const float angle = std::acos(n.y);
        a = RotateAbout(a, axis, angle);
        b = RotateAbout(b, axis, angle);
    }
    // The corners run c-a+b, c-a-b, c+a-b, c+a+b, and kQuad splits them into (0,2,1) and (0,3,2).
    const Vector3 corners[4] = {Add(Sub(c, a), b), Sub(Sub(c, a), b), Sub(Add(c, a), b), Add(Add(c, a), b)};
    for (int i = 0; i < 4; ++i) {
        Put(positions[i], corners[i]);
        pairs[i][0] = 1.0f;
        pairs[i][1] = 1.0f;
    }
    static constexpr uint16_t kQuad[6] = {0, 2, 1, 0, 3, 2};
    std::copy(kQuad, kQuad + 6, drawIndices);
    vertexCount = 4;
    triangleCount = 2;
    BuildDrawVertices(0.0f, 0.0f, 1.0f, 1.0f);
}

void QelDecal::BuildDrawVertices(float uOffset, float vOffset, float uScale, float vScale) {
    std::memset(drawVertices, 0, sizeof drawVertices);
    const Vector3 c = V(centre);
    const Vector3 s = V(sideAxis);
    const Vector3 t = V(secondAxis);
    // Only the first vertexCount entries are filled; the rest stay zero from the memset.
    for (uint32_t i = 0; i < vertexCount && i < kMaxVertices; ++i) {
        const Vector3 p = V(positions[i]);
        const Vector3 d = Sub(p, c);
        DrawVertex& v = drawVertices[i];
        v.x = p.x;
        // The lift is applied on world y, not along the normal.
        v.y = p.y + kLift;
        v.z = p.z;
        // u is the offset along the side axis over the width, plus 0.5. With width 4, a point 1
        // unit along S gets 0.75 before the scale and offset.
        v.u = (Dot(s, d) / width + 0.5f) * uScale + uOffset;
        v.v = (Dot(t, d) / height + 0.5f) * vScale + vOffset;
    }
}

// ---- Texture, life and drawing ---------------------------------------------------------------

bool QelDecal::SetTexture(const MoString& name, float lifetime) {
    // Without a manager, the handle is reset and the decal draws untextured; the call still
    // returns true.
    if (QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance())
        m_spTexture = textures->LoadTxtr(name);
    else
        m_spTexture.Reset();
    m_fLifetime = lifetime;
    m_fElapsed = 0.0f;
    return true;
}

bool QelDecal::Update(float seconds) {
    m_fElapsed += seconds;
    if (m_fElapsed > m_fLifetime) return false;
    // The alpha falls linearly: with a lifetime of 2 and an age of 0.5 it is 0.75.
    m_fAlpha = 1.0f - m_fElapsed / m_fLifetime;
    return true;
}

void QelDecal::DrawTriangles() {
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!device || triangleCount == 0) return;
    // The vertices the call reads are the ones the decal holds: three per triangle would read
    // past them for fans.
    device->DrawIndexedPrimitiveUP(plat::d3d::PT_TRIANGLELIST, 0, vertexCount, triangleCount, drawIndices,
                                   plat::d3d::FMT_INDEX16, drawVertices, uint32_t(sizeof(DrawVertex)));
}

void QelDecal::Draw() {
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!device || triangleCount == 0) return;
    device->SetTexture(0, m_spTexture ? m_spTexture->GetTexture() : nullptr);
    // Only the alpha byte of the converted colour is kept, with white RGB, so the texture factor
    // carries just the fade.
    const uint32_t alpha = QelRender::ToD3DColor(0.0f, 0.0f, 0.0f, m_fAlpha) & 0xff000000u;
    device->SetRenderState(plat::d3d::RS_TEXTUREFACTOR, alpha | 0x00ffffffu);
    DrawTriangles();
}

void QelDecal::DrawShader(plat::d3dx::Effect* effect) {
    if (!effect || triangleCount == 0) return;
    plat::d3dx::Handle texture = effect->GetParameterByName(nullptr, "texSrc0");
    effect->SetTexture(texture, m_spTexture ? m_spTexture->GetTexture() : nullptr);
    effect->SetFloat(effect->GetParameterByName(nullptr, "fForceAlpha"), m_fAlpha);
    effect->CommitChanges();
    DrawTriangles();
    // The texture is unbound after the draw so the effect no longer holds it.
    effect->SetTexture(texture, nullptr);
}

void QelDecal::DrawPlain() {
    if (!QelRender::GetD3DDevice()) {
        QelLogPrintf(u"Invalid Device");
        return;
    }
    DrawTriangles();
}

// ---- Foot marks ----------------------------------------------------------------------------------

bool QelFootMark::Update(float seconds) {
    m_fElapsed += seconds;
    if (m_fElapsed > m_fLifetime) return false;
    // The fade is 0.8 until SetFootMarkTexture sets it to 1.0: a lifetime of 5 at an age of 1
    // gives 0.8 x 0.8 = 0.64 before that and 0.8 after.
    m_fAlpha = (1.0f - m_fElapsed / m_fLifetime) * m_fFade;
    return true;
}

MoString QelFootMark::FootMarkFileName(const MoString& baseName, bool terrain, int32_t kind) {
    const size_t dot = baseName.rfind(u'.');
    if (dot == MoString::npos) return MoString();
    MoString name = baseName.substr(0, dot);
    static constexpr const char16_t* kSuffixes[4] = {u"1.dds", u"2.dds", u"3.dds", u"4.dds"};
    // "mark.dds" with kind 3 and no terrain flag gives "mark2.dds", and with the terrain flag and
    // kind 1 also "mark2.dds". Other kinds give "mark" with no suffix.
    if (!terrain && kind >= 2 && kind <= 5) name += kSuffixes[kind - 2];
    if (terrain && kind >= 0 && kind <= 1) name += kSuffixes[kind];
    return name;
}

bool QelFootMark::SetFootMarkTexture(const Vector3& side, const MoString& baseName, const Vector3& direction,
                                     bool terrain, int32_t kind, int32_t foot) {
    Put(m_vSide, side);
    Put(m_vDirection, direction);
    m_nKind = kind;
    m_nSide = foot;
    m_fFade = 1.0f;
    const MoString file = FootMarkFileName(baseName, terrain, kind);
    // The vectors, kind, side and fade are already stored when this returns false, and the texture
    // and lifetime are left unchanged.
    if (file.empty()) return false;
    if (QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance())
        m_spTexture = textures->LoadTxtr(file);
    else
        m_spTexture.Reset();
    m_fLifetime = kFootMarkLifetime;
    m_fElapsed = 0.0f;
    return true;
}

// ---- Pools -------------------------------------------------------------------------------------

QelDecalPoolBase::QelDecalPoolBase(size_t blockBytes, uint32_t blocksPerChunk)
    : m_nBlockBytes(std::max(blockBytes, sizeof(void*))), m_nBlocksPerChunk(blocksPerChunk) {}

QelDecalPoolBase::~QelDecalPoolBase() = default;

bool QelDecalPoolBase::Grow() {
    if (m_nChunkLimit && m_Chunks.size() >= m_nChunkLimit) return false;
    // Blocks start at the alignment a decal needs.
    const size_t stride = (m_nBlockBytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                          alignof(std::max_align_t);
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[stride * m_nBlocksPerChunk]());
    if (!chunk) return false;
    // Blocks are linked from the last one back, so the free list hands them out in address order.
    for (uint32_t i = m_nBlocksPerChunk; i-- > 0;) {
        void* block = chunk.get() + stride * i;
        *static_cast<void**>(block) = m_pFree;
        m_pFree = block;
    }
    m_Chunks.push_back(std::move(chunk));
    return true;
}

void* QelDecalPoolBase::TakeBlock() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // The pool grows only when the free list is empty.
    if (!m_pFree && !Grow()) return nullptr;
    void* block = m_pFree;
    m_pFree = *static_cast<void**>(block);
    ++m_nInUse;
    return block;
}

void QelDecalPoolBase::Return(QelDecal* decal) {
    if (!decal) return;
    // The destructor runs before the lock is taken. Writing the link afterwards overwrites the
    // start of the dead object.
    decal->~QelDecal();
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    void* block = decal;
    *static_cast<void**>(block) = m_pFree;
    m_pFree = block;
    // The check keeps the count from wrapping below zero.
    if (m_nInUse) --m_nInUse;
}
