/*
 * Turns one mesh node of a model file into a drawable entity and answers what the render queue
 * asks of it. AttachMeshNodeData must run first: it borrows the node data, appends one sub-mesh
 * per sub-mesh record with its textures, and seeds the world and oriented boxes from the node's
 * local boxes. After that, the box methods follow the owner's world matrix, and UpdateLights
 * gathers lights for the world box. WriteBonePalette maps the node's bone ids to the skeleton
 * instance's bone nodes through a table that is rebuilt only when the instance or its generation
 * changes. The sub-mesh list is the one piece of state touched under m_Lock; the face picks and
 * the normal view read the node's vertex buffer.
 */
#include "engine/mesh/QelMeshEntity.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelAutoLock.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

dx::Matrix Identity() {
    dx::Matrix m;
    dx::MatrixIdentity(&m);
    return m;
}

// Copies a slot's name from the record, for the names-only attachment.
void CopyName(QelSubMesh& sub, QelSubMesh::Slot slot, const MoString& name) { sub.SetTextureName(slot, name); }

}  // namespace

// Delegates with an empty name.
QelMeshEntity::QelMeshEntity() : QelMeshEntity(MoString()) {}

QelMeshEntity::QelMeshEntity(const MoString& name) : QelEntity(name) {}

// ReleaseSubMeshes takes the lock and also forgets the bone-node table.
QelMeshEntity::~QelMeshEntity() { ReleaseSubMeshes(); }

// ---- The entity base's operations ----------------------------------------------------------

QelAABB* QelMeshEntity::GetBoundBox() {
    // The pointer is to the member box, so it stays valid as long as the entity does and changes
    // with later updates.
    UpdateWorldBox();
    return &m_BoundBox;
}

void QelMeshEntity::UpdateWorldBox() {
    QelAABB local;
    // Without mesh data a default QelAABB is moved instead.
    if (m_pMeshNodeData) local = m_pMeshNodeData->aabb;
    MoveBoxToWorld(local);
}

void QelMeshEntity::MoveBoxToWorld(QelAABB local) {
    // Without an owner the world box keeps its last value, which is the node's local box that
    // AttachMeshNodeData copied.
    if (!m_pOwner) return;
    const dx::Matrix& world = m_pOwner->GetWorldMatrix();
    // A byte-for-byte compare against the cached matrix, so a change of bound scale or local box
    // alone is not picked up until the owner's matrix changes. The cache starts all zero, so the
    // first real matrix recomputes.
    if (std::memcmp(&world, &m_CachedWorld, sizeof world) == 0) return;
    local.UpdateCorners();
    const dx::Vector3* corners = local.GetCorners();
    const dx::Vector3 centre = local.GetCenter();
    dx::Vector3 low{QelOBB::kFloatMax, QelOBB::kFloatMax, QelOBB::kFloatMax};
    dx::Vector3 high{-QelOBB::kFloatMax, -QelOBB::kFloatMax, -QelOBB::kFloatMax};
    for (int i = 0; i < 8; ++i) {
        dx::Vector3 c = corners[i];
        // Each corner is scaled about the box centre; for example, centre x 0, corner x 2 and
        // scale 0.5 give x 1.
        if (m_fBoundScale != 1.0f)
            c = {centre.x + (c.x - centre.x) * m_fBoundScale, centre.y + (c.y - centre.y) * m_fBoundScale,
                 centre.z + (c.z - centre.z) * m_fBoundScale};
        // Only x, y and z of the transformed corner are used.
        dx::Vector4 moved;
        dx::Vec3Transform(&moved, &c, &world);
        // Starting from ±kFloatMax, the min and max over the eight moved corners give the
        // axis-aligned box around the turned box. Under rotation this can be larger than the mesh.
        low = {std::min(low.x, moved.x), std::min(low.y, moved.y), std::min(low.z, moved.z)};
        high = {std::max(high.x, moved.x), std::max(high.y, moved.y), std::max(high.z, moved.z)};
    }
    m_BoundBox.Set(low, high);
    m_CachedWorld = world;
}

void QelMeshEntity::GetWorldOBB(QelOBB* out) {
    // Without an owner or data, m_OBB keeps its last value, which is the local oriented box copied
    // at attach.
    if (m_pOwner && m_pMeshNodeData) QelOBB::Transform(m_pOwner->GetWorldMatrix(), m_pMeshNodeData->obb, &m_OBB);
    if (out) *out = m_OBB;
}

void QelMeshEntity::GetLocalOBB(QelOBB* out) const {
    // A default box when there is no mesh data.
    if (out) *out = m_pMeshNodeData ? m_pMeshNodeData->obb : QelOBB();
}

void QelMeshEntity::GetLocalAABB(QelAABB* out) const {
    if (out) *out = m_pMeshNodeData ? m_pMeshNodeData->aabb : QelAABB();
}

bool QelMeshEntity::PickRay(const Vector3& origin, const Vector3& direction, float* distance) {
    if (!m_pOwner) return false;
    QelOBB world;
    GetWorldOBB(&world);
    // IntersectRay always gets somewhere to write the distance, even when the caller passed none.
    float scratch = 0.0f;
    return world.IntersectRay(origin, direction, distance ? distance : &scratch);
}

void QelMeshEntity::SetLights(const QelLightList& rangeLights, const QelLightList& pointLights) {
    // From here on UpdateLights returns at once; ResetLights does not clear this flag.
    m_bLightsAssigned = 1;
    m_PointLights = pointLights;
    m_RangeLights = rangeLights;
}

void QelMeshEntity::ResetLights() {
    m_nPointStamp = 0;
    m_nRangeStamp = 0;
}

void QelMeshEntity::UpdateLights() {
    if (m_bLightsAssigned) return;
    const QelLightMgr* lights = QelLightMgr::GetInstance();
    if (!lights) return;
    // GetBoundBox refreshes the world box first. The collectors update the lists and write the new
    // stamps back through the pointers.
    const QelAABB& box = *GetBoundBox();
    QelLightMgr::CollectPointLights(&m_PointLights, &m_nPointStamp, lights, box.GetMin(), box.GetMax());
    QelLightMgr::CollectRangeLights(&m_RangeLights, &m_nRangeStamp, lights, box.GetMin(), box.GetMax());
}

// ---- Settings ---------------------------------------------------------------------------------

void QelMeshEntity::SetParameterVectorA(float x, float y, float z, float w) {
    // The setters copy all four values, though the colour getters read only three.
    const float v[4] = {x, y, z, w};
    std::copy(v, v + 4, m_ParameterA);
}

void QelMeshEntity::SetParameterVectorB(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    std::copy(v, v + 4, m_ParameterB);
}

void QelMeshEntity::SetShaderVector1(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    std::copy(v, v + 4, m_ShaderVector1);
}

void QelMeshEntity::SetShaderVector2(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    std::copy(v, v + 4, m_ShaderVector2);
}

// Only the vectors whose flag is set count; for example, flag 2 on, flag 3 off and A = (1,2,3,4)
// give (1,2,3,4).
void QelMeshEntity::GetParameterSum(float out[4]) const {
    for (int i = 0; i < 4; ++i)
        out[i] = (m_bFlag2 ? m_ParameterA[i] : 0.0f) + (m_bFlag3 ? m_ParameterB[i] : 0.0f);
}

void QelMeshEntity::SetMeshColor(float r, float g, float b) {
    m_MeshColour[0] = r;
    m_MeshColour[1] = g;
    m_MeshColour[2] = b;
}

// ---- Attaching the mesh -----------------------------------------------------------------------

bool QelMeshEntity::AttachMeshNodeData(QelExportedMesh* data, bool namesOnly, MoString* message) {
    // The data is stored before the null check, so a null call detaches the data but keeps any
    // sub-meshes already there.
    m_pMeshNodeData = data;
    if (!data) return false;
    // Sub-meshes are appended to the existing list, so a second attach adds to it. The count is
    // cut to 16 bits.
    const uint16_t count = uint16_t(data->subMeshes.size());
    m_SubMeshes.reserve(m_SubMeshes.size() + count + 1);
    // The bone count is the length of the node's bone-id list, not its links per vertex.
    m_nBoneCount = uint16_t(data->palette.size());
    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
    // False without a texture manager or for an empty name.
    auto exists = [&](const MoString& name) { return textures && !name.empty() && textures->FileExists(name); };
    // A missing diffuse texture ends the attachment unless the data lets it pass, there is
    // no message to report it in, or the message holds "skip" (which lets one through: the
    // message then holds the name, and a second one finds no "skip" there).
    auto stops = [&](const MoString& diffuse) {
        if (data->missingTextureOk || !message) return false;
        const bool skip = *message == kSkipMessage;
        *message = diffuse;
        return !skip;
    };
    // An early return keeps the sub-meshes appended so far in the list, but m_nSubMeshCount and
    // the boxes keep their earlier values.
    for (uint16_t i = 0; i < count; ++i) {
        std::unique_ptr<QelSubMesh> sub;
        try {
            // Allocation goes through the traced operator new with this file and line; running out
            // of memory ends the attach with false and no message.
            sub.reset(new (__FILE__, __LINE__) QelSubMesh);
        } catch (const std::bad_alloc&) {
            return false;
        }
        sub->SetOwner(this);
        // The flag is copied when the sub-mesh is made; a later SetDynamicTextures does not reach
        // existing sub-meshes.
        sub->SetDynamicTextures(m_bDynamicTextures);
        QelMaterialInfo* record = data->subMeshes[i].get();
        // The sub-mesh made for a null record is freed by its unique_ptr on return.
        if (!record) {
            if (message) *message = kNullRecordMessage;
            return false;
        }
        sub->SetMaterial(record);
        const MoString& diffuse = record->GetName(QelMaterialInfo::kDiffuse);
        // The normal map is the fourth texture, when the bump option let it through.
        const MoString normal = record->m_bFourthUsable ? record->GetName(QelMaterialInfo::kFourth) : MoString();
        // Names only: just the diffuse and skin names are checked against the texture manager; the
        // other slots are copied unchecked, empty names included.
        if (namesOnly) {
            if (!exists(diffuse) && stops(diffuse)) return false;
            CopyName(*sub, QelSubMesh::kDiffuse, diffuse);
            CopyName(*sub, QelSubMesh::kSpecular, record->GetName(QelMaterialInfo::kSpecular));
            CopyName(*sub, QelSubMesh::kNormal, normal);
            CopyName(*sub, QelSubMesh::kCross, record->GetName(QelMaterialInfo::kCross));
            CopyName(*sub, QelSubMesh::kGlow, record->GetName(QelMaterialInfo::kGlow));
            CopyName(*sub, QelSubMesh::kReflect, record->GetName(QelMaterialInfo::kReflect));
            const MoString& un = record->GetName(QelMaterialInfo::kSkinUn);
            const MoString& en = record->GetName(QelMaterialInfo::kSkinEn);
            // The "_un" texture wins over "_en". The flags are ORed across sub-meshes, so
            // different sub-meshes can set both bits.
            if (exists(un)) {
                CopyName(*sub, QelSubMesh::kSkin, un);
                m_nTextureFlags |= kTextureUn;
            } else if (exists(en)) {
                CopyName(*sub, QelSubMesh::kSkin, en);
                m_nTextureFlags |= kTextureEn;
            }
        } else {
            // Loading path: whether the sub-mesh loaded the diffuse texture decides it. The skin
            // slot tries "_un" first, then "_en" only when no skin texture was set.
            if (!sub->SetDiffuseTex(diffuse) && stops(diffuse)) return false;
            sub->SetTexS(record->GetName(QelMaterialInfo::kSpecular));
            sub->SetNormalTex(normal);
            sub->SetTexUnEn(record->GetName(QelMaterialInfo::kSkinUn));
            if (sub->HasTexture(QelSubMesh::kSkin)) {
                m_nTextureFlags |= kTextureUn;
            } else {
                sub->SetTexUnEn(record->GetName(QelMaterialInfo::kSkinEn));
                if (sub->HasTexture(QelSubMesh::kSkin)) m_nTextureFlags |= kTextureEn;
            }
            sub->SetTexX(record->GetName(QelMaterialInfo::kCross));
            sub->SetGlowTex(record->GetName(QelMaterialInfo::kGlow));
            sub->SetTexR(record->GetName(QelMaterialInfo::kReflect));
        }
        // The lock covers only the append, so a reader on another thread never sees a sub-mesh
        // that is still being filled.
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        m_SubMeshes.push_back(std::move(sub));
    }
    // The world box starts as the local box until UpdateWorldBox sees an owner matrix different
    // from the cache.
    m_nSubMeshCount = uint16_t(m_SubMeshes.size());
    m_BoundBox = data->aabb;
    m_OBB = data->obb;
    return true;
}

bool QelMeshEntity::GetCreationFlag() const { return m_pMeshNodeData && m_pMeshNodeData->creationFlag; }

// Hidden by either the entity's flag or the node data.
bool QelMeshEntity::IsDrawHidden() const { return m_bHidden != 0 || (m_pMeshNodeData && m_pMeshNodeData->IsHidden()); }

// ---- Sub-meshes -------------------------------------------------------------------------------

QelSubMesh* QelMeshEntity::GetSubMesh(uint16_t index) const {
    // Bounded by the list itself, not by m_nSubMeshCount; out of range gives null.
    return index < m_SubMeshes.size() ? m_SubMeshes[index].get() : nullptr;
}

bool QelMeshEntity::Contains(const QelSubMesh& sub) const {
    for (const auto& own : m_SubMeshes)
        if (own.get() == &sub) return true;
    return false;
}

// The count is checked outside the lock and the list inside it; the answer is true even if the
// sub-mesh rejected the name.
bool QelMeshEntity::SetFirstDiffuseTex(const MoString& name) {
    if (m_nSubMeshCount == 0) return false;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!m_SubMeshes.empty()) m_SubMeshes[0]->SetDiffuseTex(name);
    return true;
}

void QelMeshEntity::ReleaseFirstDiffuseTex() {
    if (m_nSubMeshCount == 0) return;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!m_SubMeshes.empty()) m_SubMeshes[0]->ReleaseDiffuseTex();
}

// Resetting the table's skeleton and generation makes the next palette fill rebuild the table.
void QelMeshEntity::ReleaseSubMeshes() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_SubMeshes.clear();
    m_nSubMeshCount = 0;
    m_BoneNodeTable.clear();
    m_pTableSkeleton = nullptr;
    m_nTableGeneration = 0;
}

// ---- What the render path reads ---------------------------------------------------------------

// ---- Face picks ------------------------------------------------------------------------------

namespace {

// The buffer the picks run on: null without mesh data, buffer or vertices.
QelVertexBuffer* PickBuffer(QelExportedMesh* data) {
    // A buffer with zero vertices counts as none, so the picks return false without calling it.
    QelVertexBuffer* vb = data ? data->GetVertexBuffer() : nullptr;
    return vb && vb->GetVertexCount() != 0 ? vb : nullptr;
}

}  // namespace

bool QelMeshEntity::IntersectSquare(const Vector3& origin, const Vector3& direction, Vector3* hitPoint,
                                    Vector3* normal, float* distance) {
    QelVertexBuffer* vb = PickBuffer(m_pMeshNodeData);
    return vb && vb->IntersectRayToFace(origin, direction, this, distance, hitPoint, normal);
}

bool QelMeshEntity::IntersectRayFaces(const Vector3& origin, const Vector3& direction, float* distance) {
    // The hit point and normal go into locals and are dropped.
    Vector3 hitPoint{0.0f, 0.0f, 0.0f}, normal{0.0f, 0.0f, 0.0f};
    QelVertexBuffer* vb = PickBuffer(m_pMeshNodeData);
    return vb && vb->IntersectRayToFace(origin, direction, this, distance, &hitPoint, &normal);
}

bool QelMeshEntity::IntersectSquareFaces(const Vector3& c1, const Vector3& c2, const Vector3& c3, const Vector3& c4,
                                         const Vector3& direction, Vector3* hitPoint, Vector3* normal,
                                         float* distance) {
    QelVertexBuffer* vb = PickBuffer(m_pMeshNodeData);
    return vb && vb->IntersectSquareToFace(c1, c2, c3, c4, direction, this, distance, hitPoint, normal);
}

uint8_t QelMeshEntity::GetLinkGroup(const QelSubMesh& sub) const {
    // Clamped to fit a byte; without data the group is 0 (rigid).
    return m_pMeshNodeData ? uint8_t(std::min<uint16_t>(m_pMeshNodeData->linksPerVertex, 255)) : 0;
}

QelVertexBuffer* QelMeshEntity::GetVertexBuffer(const QelSubMesh& sub) const {
    return m_pMeshNodeData ? m_pMeshNodeData->GetVertexBuffer() : nullptr;
}

bool QelMeshEntity::HasBoneLinks() const { return m_pMeshNodeData && m_pMeshNodeData->linksPerVertex > 0; }

bool QelMeshEntity::HasMeshDataAlpha() const { return m_pMeshNodeData && m_pMeshNodeData->HasOwnAlpha(); }

// Without data the answer is 255, the top of the 0-to-255 range.
uint16_t QelMeshEntity::GetMeshDataAlpha() const { return m_pMeshNodeData ? m_pMeshNodeData->renderB : 255; }

int32_t QelMeshEntity::GetMembraneNumber() const {
    // Render value A counts only when the data reports itself as a membrane.
    return m_pMeshNodeData && m_pMeshNodeData->IsMembrane() ? m_pMeshNodeData->renderA : 0;
}

void QelMeshEntity::GetMeshColour(float out[4]) const {
    out[0] = m_MeshColour[0];
    out[1] = m_MeshColour[1];
    out[2] = m_MeshColour[2];
    out[3] = m_fMeshAlpha;
}

void QelMeshEntity::GetSkinColour(float out[3]) const { std::copy(m_ShaderVector1, m_ShaderVector1 + 3, out); }

void QelMeshEntity::GetHairColour(float out[3]) const { std::copy(m_ShaderVector2, m_ShaderVector2 + 3, out); }

void QelMeshEntity::GetWorldMatrix(Matrix* out, const QelSubMesh& sub) {
    // A mesh with a bone list gets the identity even when its links per vertex are 0;
    // WriteBonePalette then fills identities.
    if (m_nBoneCount != 0 || !m_pOwner)
        dx::MatrixIdentity(out);
    else
        *out = m_pOwner->GetWorldMatrix();
}

bool QelMeshEntity::FillBonePalette(Matrix* palette, uint32_t capacity, const QelSubMesh& sub) {
    // A linear search by address, so only this entity's own sub-meshes get a palette.
    if (!Contains(sub)) return false;
    WriteBonePalette(palette, capacity);
    return true;
}

void QelMeshEntity::WriteBonePalette(Matrix* palette, uint32_t capacity) {
    if (!m_pMeshNodeData || !palette) return;
    const uint32_t bones = m_nBoneCount;
    // The warning is logged once per entity; the fill is then cut to the palette's capacity.
    if (bones > capacity && !m_bPaletteWarned) {
        m_bPaletteWarned = true;
        QelLogPrintf(u"[QelMeshEntity::FillBonePalette] %s: %d bones, the palette holds %d", m_strName, int32_t(bones),
                     int32_t(capacity));
    }
    const uint32_t count = std::min(bones, capacity);
    // Rigid meshes get identities.
    if (m_pMeshNodeData->linksPerVertex == 0) {
        for (uint32_t i = 0; i < count; ++i) dx::MatrixIdentity(&palette[i]);
        return;
    }
    const dx::Matrix ownerWorld = m_pOwner ? m_pOwner->GetWorldMatrix() : Identity();
    // With no skeleton instance, every bone follows the owner's world matrix.
    if (!m_pSkeletonInst) {
        for (uint32_t i = 0; i < count; ++i) palette[i] = ownerWorld;
        return;
    }
    // The table follows the skeleton instance and its bones: a new instance or a new set of
    // bone nodes (a skeleton replaced in the same instance) builds it again.
    if (m_pSkeletonInst != m_pTableSkeleton || m_pSkeletonInst->GetGeneration() != m_nTableGeneration) {
        m_BoneNodeTable.assign(bones, nullptr);
        // The mesh's bone ids are the skeleton file's, by which the instance's index map
        // keeps each bone node (its bone index).
        const auto& byIndex = m_pSkeletonInst->GetBoneIndexMap();
        // Table entries past the bone-id list stay null.
        for (uint32_t i = 0; i < bones && i < m_pMeshNodeData->palette.size(); ++i) {
            const auto it = byIndex.find(m_pMeshNodeData->palette[i]);
            m_BoneNodeTable[i] = it == byIndex.end() ? nullptr : it->second;
        }
        m_pTableSkeleton = m_pSkeletonInst;
        m_nTableGeneration = m_pSkeletonInst->GetGeneration();
    }
    // Table lookups are per palette slot, in the mesh's bone-list order.
    for (uint32_t i = 0; i < count; ++i) {
        // A bone the skeleton lacks follows the owner, so no stale entry of the shared
        // palette (another model's bone) moves its vertices.
        if (QelBoneNode* bone = m_BoneNodeTable[i])
            QelNode::GetSkinMatrix(bone, &palette[i]);
        else
            palette[i] = ownerWorld;
    }
}

// ---- Debug views ------------------------------------------------------------------------------

void QelMeshEntity::DrawBoneBoxes() {
    // Falls back to the entity base's oriented-box view.
    if (m_pSkeletonInst)
        m_pSkeletonInst->DrawBoneBoxes();
    else
        DrawOBB();
}

void QelMeshEntity::DrawSkeleton() {
    if (m_pSkeletonInst) m_pSkeletonInst->DrawSkeleton();
}

void QelMeshEntity::DrawNormals() {
    const QelRender* render = QelRender::GetInstance();
    QelVertexBuffer* buffer = m_pMeshNodeData ? m_pMeshNodeData->GetVertexBuffer() : nullptr;
    // Nothing is drawn while the device is lost or when there is no buffer.
    if (!render || render->IsDeviceLost() || !buffer) return;
    DrawNormalLines(buffer->GetD3DVertexBuffer(), buffer->GetStride(), buffer->GetVertexCount());
}

void QelMeshEntity::DrawNormalLines(VertexBuffer* vertices, uint32_t stride, uint16_t count) {
    Device* device = QelRender::GetD3DDevice();
    if (!device || !vertices) return;
    // Draws with the fixed-function path, without textures, lighting or fog.
    device->SetVertexShader(nullptr);
    device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_FOGENABLE, 0);
    dx::Matrix world;
    // The same world rule as the sub-mesh path; when there are no sub-meshes it is repeated
    // inline.
    if (!m_SubMeshes.empty())
        GetWorldMatrix(&world, *m_SubMeshes[0]);
    else
        world = m_nBoneCount != 0 || !m_pOwner ? Identity() : m_pOwner->GetWorldMatrix();
    // The world transform is left set after drawing; only fog, lighting and the FVF are reset
    // below.
    device->SetTransform(TS_WORLD, &world);
    void* data = nullptr;
    // If the lock fails nothing is drawn, but the render states are still reset.
    if (Succeeded(vertices->Lock(0, 0, &data, LOCK_READONLY))) {
        struct Line {
            float x, y, z;
            uint32_t colour;
        } line[2];
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count; ++i) {
            float p[6];
            // Each vertex must start with its position and then its normal as six floats, so the
            // stride must be at least 24 bytes.
            std::memcpy(p, bytes + size_t(i) * stride, sizeof p);
            line[0] = {p[0], p[1], p[2], kNormalColour};
            // The normal is not scaled; for example, position (1,0,0) with normal (0,1,0) gives a
            // line from (1,0,0) to (1,1,0).
            line[1] = {p[0] + p[3], p[1] + p[4], p[2] + p[5], kNormalColour};
            // One draw call per vertex.
            device->DrawPrimitiveUP(PT_LINELIST, 1, line, sizeof(Line));
        }
        vertices->Unlock();
    }
    // Fog and lighting are turned on afterwards, not put back to what they were before.
    device->SetRenderState(RS_FOGENABLE, 1);
    device->SetRenderState(RS_LIGHTING, 1);
    device->SetFVF(0);
}
