/*
 * Builds an effect's particles into view-space vertices on the CPU and hands them to the particle
 * render object. Each particle's draw state becomes one quad: flat on an axis, upright and turned
 * about y toward the eye, or a billboard. Its rotation, scale, roll and position are composed into
 * one matrix. Plain quads go straight to view space and are merged by AddQuads; indexed quads are
 * first levelled on the terrain or replaced by a projected ground decal, then drawn at once. The
 * vertex array grows by doubling, so pointers into it do not survive a later add.
 */
#include "engine/fx/QelFxParticleRenderEntity.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxParticle.h"
#include "engine/fx/QelFxParticleRender.h"
#include "engine/render/QelDecal.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelFxTxtr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"

using namespace qelmath;
using plat::d3dx::Matrix;
using plat::d3dx::Vector3;

namespace {

// Two triangles over corners top-left 0, top-right 1, bottom-right 2, bottom-left 3; AddIndices
// adds the quad's first vertex to each.
constexpr uint16_t kQuadIndices[6] = {3, 0, 1, 3, 1, 2};
constexpr float kHalf = 0.5f;

Matrix Identity() {
    Matrix m;
    plat::d3dx::MatrixIdentity(&m);
    return m;
}

Matrix Times(const Matrix& a, const Matrix& b) {
    Matrix r;
    plat::d3dx::MatrixMultiply(&r, &a, &b);
    return r;
}

// With row vectors, a corner (x, y, z) becomes x·a + y·b + z·c; the translation row stays zero.
Matrix Rows(const Vector3& a, const Vector3& b, const Vector3& c) {
    Matrix m = Identity();
    m._11 = a.x, m._12 = a.y, m._13 = a.z;
    m._21 = b.x, m._22 = b.y, m._23 = b.z;
    m._31 = c.x, m._32 = c.y, m._33 = c.z;
    return m;
}

Vector3 Normalised(const Vector3& v) {
    Vector3 r;
    plat::d3dx::Vec3Normalize(&r, &v);
    return r;
}

Matrix Rotation(const plat::d3dx::Quaternion& q) {
    Matrix m;
    plat::d3dx::MatrixRotationQuaternion(&m, &q);
    return m;
}

// Exact float comparison: only the literal value skips the work, so (0, 1.0001, 0) still takes the
// full path.
bool IsExactly(const Vector3& v, float x, float y, float z) { return v.x == x && v.y == y && v.z == z; }

Matrix ViewOf(QelCamera* camera) {
    Matrix view = Identity();
    if (camera) camera->GetViewMatrix(&view);
    return view;
}

QelTerrainSceneMgr* CurrentTerrain() {
    const QelRender* render = QelRender::GetInstance();
    QelWorld* world = render ? render->GetCurrentWorld() : nullptr;
    return world ? world->GetTerrainSceneMgr() : nullptr;
}

// The quad's corners with the rectangle of s, or the whole texture when its u extent is 1 or
// more (modes A and B).
void SetTexCoords(QelFxParticleVertex* q, const float r[4], bool wholeWhenWide) {
    float left = r[0], top = r[1], right = r[2], bottom = r[3];
    // Example: {0.25, 0, 0.5, 0.5} is kept, while {0, 0, 2, 1} has u extent 2 and becomes the
    // whole texture; a NaN extent also fails the test.
    if (wholeWhenWide && !(std::fabs(left - right) < 1.0f)) left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
    q[0].u = left, q[0].v = top;
    q[1].u = right, q[1].v = top;
    q[2].u = right, q[2].v = bottom;
    q[3].u = left, q[3].v = bottom;
}

uint32_t ColourOf(const QelFxParticleDrawState& s) {
    return QelFxPackColor(s.colour[0], s.colour[1], s.colour[2], s.alpha);
}

}  // namespace

// m_nVertexCount, not the vector's size, counts the vertices in use.
QelFxParticleRenderEntity::QelFxParticleRenderEntity(const MoString& name)
    : QelEntity(name), m_Vertices(kInitialVertices, QelFxParticleVertex{}) {}

QelFxParticleRenderEntity::~QelFxParticleRenderEntity() = default;

QelFxParticleVertex* QelFxParticleRenderEntity::AddVertex() {
    if (m_nVertexCount + 1 > kMaxVertices) return nullptr;
    if (m_nVertexCount + 1 >= m_Vertices.size()) m_Vertices.resize(m_Vertices.size() * 2);
    return &m_Vertices[m_nVertexCount++];
}

QelFxParticleVertex* QelFxParticleRenderEntity::AddQuad() {
    if (m_nVertexCount + 4 > kMaxVertices) return nullptr;
    // Example: with 64 slots and 62 used, 66 > 64 doubles the array to 128 before the quad is
    // handed out.
    if (m_nVertexCount + 4 > m_Vertices.size()) m_Vertices.resize(m_Vertices.size() * 2);
    QelFxParticleVertex* quad = &m_Vertices[m_nVertexCount];
    m_nVertexCount += 4;
    return quad;
}

void QelFxParticleRenderEntity::AddIndices(uint32_t n, const uint16_t* source, uint32_t base) {
    // Made on first use; if the allocation fails, the indices are dropped without a log.
    if (!m_pIndices) {
        m_pIndices.reset(new (std::nothrow) uint16_t[kMaxIndices]);
        if (!m_pIndices) return;
    }
    // A batch that would pass kMaxIndices is refused whole. With base 8 the quad indices become
    // 11, 8, 9, 11, 9, 10.
    if (m_nIndexCount + n > kMaxIndices) return;
    for (uint32_t i = 0; i < n; ++i) m_pIndices[m_nIndexCount++] = uint16_t(source[i] + base);
}

void QelFxParticleRenderEntity::BuildParticle(const QelFxParticleDrawState& s, QelCamera* camera) {
    // Mode A wins when both mode flags are set.
    if (m_bModeA)
        BuildFlat(s, camera);
    else if (m_bModeB)
        BuildConstrained(s, camera);
    else
        BuildBillboard(s, camera);
}

void QelFxParticleRenderEntity::BuildParticles(const std::vector<QelFxParticle*>& particles, QelCamera* camera) {
    const size_t count = particles.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + 8 < count) QelFxPrefetchDrawState(particles[i + 8]);
        BuildParticle(particles[i]->m_Draw, camera);
    }
}

// A new quad of the particle's size, upright in its own plane, with its colour and texture
// rectangle; null when the batch is full.
QelFxParticleVertex* QelFxParticleRenderEntity::AddUprightQuad(const QelFxParticleDrawState& s, bool wholeWhenWide) {
    QelFxParticleVertex* q = AddQuad();
    if (!q) return nullptr;
    // Example: size 2 × 1 gives corners (±1, ±0.5) centred in the xy plane; u and v come from
    // SetTexCoords.
    const float w = s.size[0] * kHalf, h = s.size[1] * kHalf;
    const uint32_t colour = ColourOf(s);
    q[0] = {-w, h, 0, colour, 0, 0};
    q[1] = {w, h, 0, colour, 0, 0};
    q[2] = {w, -h, 0, colour, 0, 0};
    q[3] = {-w, -h, 0, colour, 0, 0};
    SetTexCoords(q, s.texRect, wholeWhenWide);
    return q;
}

void QelFxParticleRenderEntity::BuildBillboard(const QelFxParticleDrawState& s, QelCamera* camera) {
    QelFxParticleVertex* q = AddUprightQuad(s, false);
    if (!q) return;

    Matrix m = Identity();
    // Whether m is still the identity.
    bool plain = true;
    // Needs a camera and a velocity other than exactly (0, 1, 0). d is the view direction and r is
    // perpendicular to d and the velocity. a is the velocity, or the up direction perpendicular to
    // r and d. Rows(r, a, d) turns the quad onto them, followed by the view rotation without its
    // translation.
    if (m_bAlignToVelocity && !IsExactly(s.velocity, 0, 1, 0) && camera) {
        plain = false;
        const Vector3 d = Normalised(Sub(camera->GetLookAt(), camera->GetPosition()));
        const Vector3 r = Normalised(Cross(d, s.velocity));
        const Vector3 a = m_bKeepVelocity ? Normalised(s.velocity) : Normalised(Cross(r, d));
        Matrix view = ViewOf(camera);
        view._41 = view._42 = view._43 = 0.0f;
        m = Times(m, Times(Rows(r, a, d), view));
    }
    // The factors act on a corner in the order they are multiplied: alignment, scale, roll about
    // z, controller rotation, extra rotation, facing turn, translation.
    if (!IsExactly(m_Scale, 1, 1, 1)) {
        Matrix f;
        plat::d3dx::MatrixScaling(&f, m_Scale.x, m_Scale.y, m_Scale.z);
        m = Times(m, f);
        plain = false;
    }
    if (s.roll != 0.0f) {
        Matrix f;
        plat::d3dx::MatrixRotationZ(&f, s.roll * kDegToRad);
        m = Times(m, f);
        plain = false;
    }
    if (m_bUseControllerRotation) {
        // As the particles always drew: with camera facing only the turn about z counts, and
        // the stored rotation keeps the change.
        if (!m_bNoCameraFacing) m_ControllerRotation.x = m_ControllerRotation.y = 0.0f;
        m = Times(m, Rotation(m_ControllerRotation));
        plain = false;
    }
    if (!IsExactIdentity(s.extraRotation)) {
        m = Times(m, Rotation(s.extraRotation));
        plain = false;
    }
    // The turn is the inverse view rotation; Finish applies the view again, so the two cancel and
    // the quad lies flat on the screen.
    if (!m_bNoCameraFacing) {
        const Facing& facing = FacingOf(ViewOf(camera));
        // While nothing else was applied, the cached product stands in for m and saves a multiply.
        m = plain ? facing.identityThenTurn : Times(m, facing.turn);
    }
    Matrix t;
    plat::d3dx::MatrixTranslation(&t, s.worldPosition.x, s.worldPosition.y, s.worldPosition.z);
    Finish(q, Times(m, t), s, camera);
}

const QelFxParticleRenderEntity::Facing& QelFxParticleRenderEntity::FacingOf(const Matrix& view) {
    // A bitwise-equal view reuses the last turn, so every particle under one camera shares one
    // inverse.
    if (m_Facing.valid && std::memcmp(&m_Facing.view, &view, sizeof view) == 0) return m_Facing;
    m_Facing.view = view;
    // A view that cannot be inverted gives an identity turn; the translation is cleared so the
    // turn only rotates.
    if (!plat::d3dx::MatrixInverse(&m_Facing.turn, nullptr, &view)) m_Facing.turn = Identity();
    m_Facing.turn._41 = m_Facing.turn._42 = m_Facing.turn._43 = 0.0f;
    m_Facing.identityThenTurn = Times(Identity(), m_Facing.turn);
    m_Facing.valid = true;
    return m_Facing;
}

void QelFxParticleRenderEntity::BuildConstrained(const QelFxParticleDrawState& s, QelCamera* camera) {
    QelFxParticleVertex* q = AddUprightQuad(s, true);
    if (!q) return;

    // c points from the particle to the eye, and p is horizontal at right angles to it. qv is the
    // horizontal part of c, and the rows -p, up, -qv keep the quad upright on world y, turned
    // toward the eye. Without a camera the eye is the origin.
    const Vector3 up{0, 1, 0};
    const Vector3 eye = camera ? camera->GetPosition() : Vector3{0, 0, 0};
    const Vector3 c = Normalised(Sub(eye, s.worldPosition));
    const Vector3 p = Normalised(Cross(up, c));
    const Vector3 qv = Normalised(Cross(p, up));
    Matrix m = Rows(Scale(p, -1.0f), up, Scale(qv, -1.0f));
    if (!IsExactly(m_Scale, 1, 1, 1)) {
        Matrix f;
        plat::d3dx::MatrixScaling(&f, m_Scale.x, m_Scale.y, m_Scale.z);
        m = Times(m, f);
    }
    if (s.roll != 0.0f) {
        Matrix f;
        // Roll turns about world-up y here, so the quad stays upright.
        plat::d3dx::MatrixRotationY(&f, s.roll * kDegToRad);
        m = Times(m, f);
    }
    if (m_bUseControllerRotation) m = Times(m, Rotation(m_ControllerRotation));
    if (!IsExactIdentity(s.extraRotation)) m = Times(m, Rotation(s.extraRotation));
    Matrix t;
    plat::d3dx::MatrixTranslation(&t, s.worldPosition.x, s.worldPosition.y, s.worldPosition.z);
    Finish(q, Times(m, t), s, camera);
}

void QelFxParticleRenderEntity::BuildFlat(const QelFxParticleDrawState& s, QelCamera* camera) {
    QelFxParticleVertex* q = AddQuad();
    if (!q) return;
    const float w = s.size[0] * kHalf, h = s.size[1] * kHalf;
    const uint32_t colour = ColourOf(s);
    // The quad lies in the xz plane at y = 0, corners in the same order as the upright quads.
    q[0] = {-w, 0, h, colour, 0, 0};
    q[1] = {w, 0, h, colour, 0, 0};
    q[2] = {w, 0, -h, colour, 0, 0};
    q[3] = {-w, 0, -h, colour, 0, 0};
    SetTexCoords(q, s.texRect, true);

    Matrix m = Identity();
    // Any axis other than exactly (0, 1, 0) replaces the identity with rows r, f, n built from it.
    if (!IsExactly(s.axis, 0, 1, 0)) {
        const Vector3 n = Normalised(s.axis);
        const Vector3 r = Normalised(Cross({0, 1, 0}, n));
        const Vector3 f = Normalised(Cross(n, r));
        m = Rows(r, f, n);
    }
    if (m_bUseParticleRotation) m = Times(m, Rotation(s.particleRotation));
    if (m_bUseControllerRotation) m = Times(m, Rotation(m_ControllerRotation));
    if (!IsExactIdentity(s.extraRotation)) m = Times(m, Rotation(s.extraRotation));
    // Scale and roll come after every rotation here, so they act along the world axes.
    if (!IsExactly(m_Scale, 1, 1, 1)) {
        Matrix f;
        plat::d3dx::MatrixScaling(&f, m_Scale.x, m_Scale.y, m_Scale.z);
        m = Times(m, f);
    }
    if (s.roll != 0.0f) {
        Matrix f;
        plat::d3dx::MatrixRotationY(&f, s.roll * kDegToRad);
        m = Times(m, f);
    }
    Matrix t;
    plat::d3dx::MatrixTranslation(&t, s.worldPosition.x, s.worldPosition.y, s.worldPosition.z);
    Finish(q, Times(m, t), s, camera);
}

void QelFxParticleRenderEntity::Finish(QelFxParticleVertex* q, const Matrix& m, const QelFxParticleDrawState& s,
                                       QelCamera* camera) {
    const Matrix view = ViewOf(camera);
    if (!m_bIndexed) {
        const Matrix all = Times(m, view);
        for (int i = 0; i < 4; ++i) {
            const Vector3 p = TransformCoord({q[i].x, q[i].y, q[i].z}, all);
            q[i].x = p.x, q[i].y = p.y, q[i].z = p.z;
        }
        return;
    }
    // Indexed quads stop in world space so the terrain can be sampled under them; PlaceOnGround
    // completes the view transform.
    for (int i = 0; i < 4; ++i) {
        const Vector3 p = TransformCoord({q[i].x, q[i].y, q[i].z}, m);
        q[i].x = p.x, q[i].y = p.y, q[i].z = p.z;
    }
    PlaceOnGround(q, s, camera);
}

void QelFxParticleRenderEntity::PlaceOnGround(QelFxParticleVertex* q, const QelFxParticleDrawState& s,
                                              QelCamera* camera) {
    // Kept as an index because BuildGroundDecal may grow and move the array.
    const uint32_t quadStart = uint32_t(q - m_Vertices.data());
    if (QelTerrainSceneMgr* terrain = CurrentTerrain()) {
        const Vector3 c[4] = {{q[0].x, q[0].y, q[0].z}, {q[1].x, q[1].y, q[1].z}, {q[2].x, q[2].y, q[2].z},
                              {q[3].x, q[3].y, q[3].z}};
        // e is 0.3 of the diagonal: a 2 × 2 quad's diagonal is about 2.83, so the terrain is
        // sampled over a square about 1.7 wide around the particle.
        const float e = 0.3f * Length(Sub(c[0], c[2]));
        const Vector3 at = s.worldPosition;
        float top = 0.0f;
        const float range = terrain->GetHeightRangeUnder({at.x - e, 0, at.z - e}, {at.x + e, 0, at.z - e},
                                                         {at.x + e, 0, at.z + e}, {at.x - e, 0, at.z + e}, &top);
        // Ground whose height varies by more than kFlatRange gets a decal that follows it,
        // replacing the quad, which then needs no indices.
        if (range > kFlatRange && BuildGroundDecal(c, q[0].color, at.y, camera)) return;
        // The decal may have moved the array: find the quad again.
        q = &m_Vertices[quadStart];
        // Otherwise the corners are levelled at the highest of top and their heights: top 5 with
        // corners 4, 4.5, 6, 5 sets all four to 6. A top of exactly 0 leaves them unchanged.
        if (top != 0.0f) {
            float highest = top;
            for (int i = 0; i < 4; ++i) highest = std::max(highest, q[i].y);
            for (int i = 0; i < 4; ++i) q[i].y = highest;
        }
    }
    // The quad is still the last four vertices, so its indices count from there.
    AddIndices(6, kQuadIndices, m_nVertexCount - 4);
    const Matrix view = ViewOf(camera);
    for (int i = 0; i < 4; ++i) {
        const Vector3 p = TransformCoord({q[i].x, q[i].y, q[i].z}, view);
        q[i].x = p.x, q[i].y = p.y, q[i].z = p.z;
    }
}

bool QelFxParticleRenderEntity::BuildGroundDecal(const Vector3 corners[4], uint32_t colour, float worldY,
                                                 QelCamera* camera) {
    QelTerrainSceneMgr* terrain = CurrentTerrain();
    // A quad whose first edge is longer than kMaxDecalEdge is not projected.
    if (!terrain || Length(Sub(corners[0], corners[1])) > kMaxDecalEdge) return false;
    // The quad's own texture coordinates are the last four vertices'.
    if (m_nVertexCount < 4) return false;
    const QelFxParticleVertex* q = &m_Vertices[m_nVertexCount - 4];
    float minU = q[0].u, minV = q[0].v, maxU = q[0].u, maxV = q[0].v;
    for (int i = 1; i < 4; ++i) {
        minU = std::min(minU, q[i].u), minV = std::min(minV, q[i].v);
        maxU = std::max(maxU, q[i].u), maxV = std::max(maxV, q[i].v);
    }
    // Origin and size of the texture rectangle: u 0.25 to 0.5 and v 0 to 0.5 give {0.25, 0, 0.25,
    // 0.5}.
    const float range[4] = {minU, minV, maxU - minU, maxV - minV};
    if (!m_pDecal) {
        m_pDecal.reset(new (std::nothrow) QelDecal);
        if (!m_pDecal) return false;
    }
    // One decal is reused for every particle and cleared before each projection.
    m_pDecal->Clear();
    bool done = false;
    float ground = 0.0f;
    if (!terrain->ProjectQuadDecal(m_pDecal.get(), corners[0], corners[1], corners[2], corners[3], range, &done,
                                   &ground) ||
        !done)
        return false;
    const uint32_t decalVertices = std::min(m_pDecal->vertexCount, QelDecal::kMaxVertices);
    const uint32_t decalIndices = std::min(m_pDecal->triangleCount * 3, QelDecal::kMaxIndices);
    // A decal that would pass the vertex or index limit is not added; the quad stays.
    const uint32_t kept = m_nVertexCount - 4;  // at least 4: checked above
    // Checked before the quad is dropped, so a refused decal leaves the quad to be levelled
    // instead.
    if (kept + decalVertices > kMaxVertices || m_nIndexCount + decalIndices > kMaxIndices) return false;
    // Drops the quad's four vertices; the decal's take their place.
    m_nVertexCount = kept;
    const uint32_t base = m_nVertexCount;
    // Raises the decal by the particle's height above the ground and never lowers it: a particle
    // at 10 over ground at 8 lifts it by 2.
    const float lift = worldY - ground > 0.0f ? worldY - ground : 0.0f;
    const Matrix view = ViewOf(camera);
    for (uint32_t i = 0; i < decalVertices; ++i) {
        const QelDecal::DrawVertex& d = m_pDecal->drawVertices[i];
        QelFxParticleVertex* v = AddVertex();
        if (!v) break;
        const Vector3 p = TransformCoord({d.x, d.y + lift, d.z}, view);
        *v = {p.x, p.y, p.z, colour, d.u, d.v};
    }
    // The decal's indices count from its first vertex, so they are shifted by base.
    AddIndices(decalIndices, m_pDecal->drawIndices, base);
    return true;
}

void QelFxParticleRenderEntity::Apply(uintptr_t pass) {
    // The published renderer is the effect manager's particle render object (the queue's
    // tests publish their own, which draws nothing of ours).
    auto* render = dynamic_cast<QelFxParticleRender*>(QelFxParticleRenderer::GetInstance());
    if (!m_pTexture || !render) return;
    // An indexed entity with no indices has nothing to draw and is skipped without a log.
    if (m_bIndexed && m_nIndexCount == 0) return;
    if (m_nVertexCount == 0) {
        QelLogWriteError(u"QelLib::QelFxParticleRenderEntity::Apply", __LINE__, u"m_nVertexCount == 0");
        return;
    }
    m_pTexture->Touch();
    // Indexed batches draw at once and clear their index count; plain quads are merged with other
    // entities' quads by AddQuads.
    if (m_bIndexed) {
        render->DrawIndexed(m_pTexture->GetTexture(), m_nSrcBlend, m_nDestBlend, m_nColorOp, m_nAlphaOp,
                            m_nVertexCount, m_Vertices.data(), m_nIndexCount, m_pIndices.get());
        m_nIndexCount = 0;
        return;
    }
    render->AddQuads(m_pTexture->GetTexture(), m_nSrcBlend, m_nDestBlend, m_nColorOp, m_nAlphaOp, m_nVertexCount,
                     m_Vertices.data());
}
