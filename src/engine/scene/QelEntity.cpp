/*
 * Gives the entity base its working parts: material setters that respect the lock, the box and ray
 * tests gated on an owner, and debug drawing through the render device. Each drawing path clears
 * the textures and the vertex shader and sets an identity world transform, so box coordinates are
 * drawn as world coordinates.
 */
#include "engine/scene/QelEntity.h"

#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;

namespace {

// A position-only vertex for FVF_XYZ; the assert keeps the 12-byte stride passed to
// DrawPrimitiveUP.
struct LineVertex {
    float x, y, z;
};
static_assert(sizeof(LineVertex) == 12);

// A position plus a packed colour for FVF_XYZ | FVF_DIFFUSE, 16 bytes each.
struct ColouredVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(ColouredVertex) == 16);

// The twelve edges of an oriented box by its corner order.
constexpr int kOBBEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

MatrixValue Identity() {
    MatrixValue m;
    plat::d3dx::MatrixIdentity(&m);
    return m;
}

// Expands the twelve edges into 24 vertices, two per line; e.g. edge 8 joins corner 0 to corner 4
// as vertices 16 and 17.
void DrawOBBEdges(Device* device, const QelOBB& box, uint32_t colour) {
    plat::d3dx::Vector3 c[8];
    box.GetCorners(c);
    ColouredVertex v[24];
    for (int e = 0; e < 12; ++e)
        for (int k = 0; k < 2; ++k) {
            const plat::d3dx::Vector3& p = c[kOBBEdges[e][k]];
            v[e * 2 + k] = {p.x, p.y, p.z, colour};
        }
    device->DrawPrimitiveUP(PT_LINELIST, 12, v, sizeof(ColouredVertex));
}

}  // namespace

QelEntity::QelEntity() : QelEntity(MoString()) {}

QelEntity::QelEntity(const MoString& name) : m_strName(name) {
    // Power starts at kDefaultPower, the value ResetPower restores.
    m_Material.material.Power = kDefaultPower;
    m_BoundBox.SetEmpty();
}

QelEntity::~QelEntity() = default;

void QelEntity::SetMaterial(const Material& material) {
    if (m_bMaterialLocked) return;
    m_Material.material = material;
}

void QelEntity::SetDiffuse(float r, float g, float b, float a) {
    if (!m_bMaterialLocked) m_Material.material.Diffuse = {r, g, b, a};
}

void QelEntity::SetAmbient(float r, float g, float b, float a) {
    if (!m_bMaterialLocked) m_Material.material.Ambient = {r, g, b, a};
}

void QelEntity::SetSpecular(float r, float g, float b, float a) {
    if (!m_bMaterialLocked) m_Material.material.Specular = {r, g, b, a};
}

bool QelEntity::IntersectRay(const Vector3& origin, const Vector3& direction) {
    if (!m_pOwner) return false;
    return GetOBB().TestRay(origin, direction);
}

bool QelEntity::IntersectOBB(const QelOBB& box) {
    if (!m_pOwner) return true;
    return GetOBB().Intersect(box);
}

void QelEntity::DrawBoxLines(const QelAABB& box) {
    Device* device = QelRender::GetD3DDevice();
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetFVF(FVF_XYZ);
    device->SetVertexShader(nullptr);
    const MatrixValue identity = Identity();
    device->SetTransform(TS_WORLD, &identity);
    const Vector3& n = box.GetMin();
    const Vector3& x = box.GetMax();
    // The top ring comes first, then the bottom ring. Five vertices close each rectangle as four
    // strip segments at height y.
    for (const float y : {x.y, n.y}) {
        const LineVertex ring[5] = {{n.x, y, n.z}, {n.x, y, x.z}, {x.x, y, x.z}, {x.x, y, n.z}, {n.x, y, n.z}};
        device->DrawPrimitiveUP(PT_LINESTRIP, 4, ring, sizeof(LineVertex));
    }
    // Four vertical lines then join the rings at the XZ corners, each running from min y to max y.
    const float corners[4][2] = {{n.x, n.z}, {n.x, x.z}, {x.x, x.z}, {x.x, n.z}};
    for (const auto& c : corners) {
        const LineVertex edge[2] = {{c[0], n.y, c[1]}, {c[0], x.y, c[1]}};
        device->DrawPrimitiveUP(PT_LINELIST, 1, edge, sizeof(LineVertex));
    }
    // The vertex format goes back to 0 only here; DrawOBB leaves its format set.
    device->SetFVF(0);
}

void QelEntity::DrawBoundBox(const QelAABB& box) {
    if (!QelRender::GetD3DDevice() || !m_bShowBox) return;
    DrawBoxLines(box);
}

void QelEntity::DrawLocalBoundBox() {
    Device* device = QelRender::GetD3DDevice();
    if (!device || !m_bShowBox) return;
    const QelAABB box = m_BoundBox;
    // The lines are seen from both sides.
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    // Culling stays off after this call.
    DrawBoxLines(box);
}

void QelEntity::DrawOBB() {
    Device* device = QelRender::GetD3DDevice();
    // Nothing is drawn without an owner, since the collision boxes come from it.
    if (!device || !m_bShowOBB || !m_pOwner) return;
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    // Lighting and fog are switched off so the lines keep their vertex colour; neither is restored
    // afterwards.
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetRenderState(RS_FOGENABLE, 0);
    const MatrixValue identity = Identity();
    device->SetTransform(TS_WORLD, &identity);
    DrawOBBEdges(device, GetOBB(), kOBBColour);
    // Drawable owners also get each collision box's world box outlined in the same green.
    if (QelNode::IsDrawableType(m_pOwner->GetNodeType()))
        for (const QelBoxPair& pair : m_pOwner->GetCollisionBoxes()) DrawOBBEdges(device, pair.world, kOBBColour);
}
