/*
 * Keeps a skinned model's registered bone nodes in maps by bone index, lower-case name and fixed
 * bone id, together with a list of roots. It also keeps one entry per bone of the skeleton data,
 * holding that bone's world box. Bones are registered and the data is set before BuildBoneEntries
 * links each data bone to a node, so a bone registered later gets a node only when the entries are
 * rebuilt. Update walks the roots with the link's update byte raised, then moves each bone box to
 * its node's world matrix. The box queries, picking and debug views all read those entries.
 */
#include "engine/anim/QelSkeletonInst.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/anim/QelBoneIds.h"
#include "engine/render/QelRender.h"

QelSkeletonInst::~QelSkeletonInst() { Reset(); }

// ---- Building ---------------------------------------------------------------------------------

uint64_t QelSkeletonInst::NextGeneration() {
    // The counter is atomic and shared by every instance, so each call returns a value no earlier
    // call returned, from whichever thread it is made.
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

void QelSkeletonInst::RegisterBone(QelBoneNode* bone, bool root) {
    if (!bone) return;
    bone->SetLink(&m_Link);
    const uint16_t index = bone->GetBoneIndex();
    m_BoneIndexMap.emplace(index, bone);
    const MoString lower = ToLowerString(bone->GetName());
    m_BoneNameMap.emplace(lower, bone);
    // A root is listed even when its index, name or id was already filed under another node.
    if (root) m_RootBones.push_back(bone);
    // Every name the fixed table lacks maps to id 0, so the first such bone is filed under 0 and
    // later ones are not.
    m_BoneIdMap.emplace(QelBoneIdOf(lower), bone);
    m_nHighestBoneIndex = std::max(m_nHighestBoneIndex, index);
    m_nGeneration = NextGeneration();
}

void QelSkeletonInst::BuildBoneEntries() {
    m_BoneEntries.clear();
    if (!m_BoneData) return;
    // The data's bones come in ascending id order, and each id is looked up among the registered
    // bone indices.
    for (const auto& [id, bone] : m_BoneData->GetBones()) {
        auto entry = std::make_unique<QelSkeletonBoneEntry>();
        const auto it = m_BoneIndexMap.find(id);
        // A data bone without a registered node keeps an entry with a null node, which HasBoneBox
        // then leaves out.
        entry->node = it == m_BoneIndexMap.end() ? nullptr : it->second;
        m_BoneEntries.push_back(std::move(entry));
    }
}

void QelSkeletonInst::Reset() {
    m_BoneIndexMap.clear();
    m_BoneIdMap.clear();
    m_SpareMap.clear();
    m_BoneNameMap.clear();
    m_RootBones.clear();
    // The highest bone index and the box scale are not touched here, so they carry over to a
    // rebuilt skeleton.
    m_BoneData.Reset();
    m_BoneEntries.clear();
    m_nGeneration = NextGeneration();
}

// ---- The frame --------------------------------------------------------------------------------

void QelSkeletonInst::Update() {
    m_Link.update = 1;
    for (QelBoneNode* root : m_RootBones) root->Update(false, false);
    // The flag drops before the boxes update, so the world matrices the boxes read are the ones
    // this update produced.
    m_Link.update = 0;
    UpdateBoneBoxes();
}

const QelOBB* QelSkeletonInst::ModelBox() const {
    if (!m_BoneData || m_BoneData->GetNamedBoxes().empty()) return nullptr;
    return &m_BoneData->GetNamedBoxes().front()->box;
}

void QelSkeletonInst::UpdateBoneBoxes() {
    const QelOBB* model = ModelBox();
    if (!model) return;
    for (const auto& entry : m_BoneEntries) {
        if (!entry->node) continue;
        const plat::d3dx::Matrix& world = entry->node->GetWorldMatrix();
        // A bone at rest costs one comparison: its box stays.
        if (std::memcmp(&world, entry->matrix, sizeof entry->matrix) == 0) continue;
        // The model box is moved into world space by the bone's matrix, and each half extent is
        // then scaled: an extent of 0.5 with scale 2 becomes 1.
        QelOBB::Transform(world, *model, &entry->box);
        for (float& extent : entry->box.extent) extent *= m_fBoxScale;
        // The matrix is stored only after the box is rebuilt; the all-zero starting matrix differs
        // from any world matrix with a nonzero entry, so the first update builds the box.
        std::memcpy(entry->matrix, &world, sizeof entry->matrix);
    }
}

// ---- Lookups ----------------------------------------------------------------------------------

QelBoneNode* QelSkeletonInst::FindBoneByName(const MoString& name) const {
    // The name is lowered before the lookup to match the lower-case keys RegisterBone filed, so
    // "Bip01 Head" finds "bip01 head".
    const auto it = m_BoneNameMap.find(ToLowerString(name));
    return it == m_BoneNameMap.end() ? nullptr : it->second;
}

QelNode* QelSkeletonInst::FindNode(MoString name) const { return FindBoneByName(name); }

QelBoneNode* QelSkeletonInst::GetBoneById(uint8_t id) const {
    const auto it = m_BoneIdMap.find(id);
    return it == m_BoneIdMap.end() ? nullptr : it->second;
}

QelBoneNode* QelSkeletonInst::GetBoneBySlot(int32_t slot) const {
    // Every bone id is a slot, the rider's 35 too.
    if (slot < kFirstBoneSlot || slot > int32_t(kQelBoneIdCount)) return nullptr;
    return GetBoneById(uint8_t(slot));
}

QelBoneNode* QelSkeletonInst::GetBoneByIndex(uint16_t index) const {
    // Two steps: the data's pair table turns the index into a bone id, and that id is then looked
    // up among the registered bone indices; a missing pair or node gives null.
    if (!m_BoneData) return nullptr;
    const auto& pairs = m_BoneData->GetIdPairs();
    const auto pair = pairs.find(index);
    if (pair == pairs.end()) return nullptr;
    const auto it = m_BoneIndexMap.find(pair->second);
    return it == m_BoneIndexMap.end() ? nullptr : it->second;
}

// ---- What the scene node asks -----------------------------------------------------------------

size_t QelSkeletonInst::GetBoneBoxCount() const {
    // Counts the entries that have a node, and gives 0 whenever the data has no named box.
    return size_t(std::count_if(m_BoneEntries.begin(), m_BoneEntries.end(),
                                [&](const auto& entry) { return HasBoneBox(*entry); }));
}

void QelSkeletonInst::GetBox(QelOBB* out) {
    // The full frame step runs first, so asking for the box also updates the bones.
    Update();
    for (const auto& entry : m_BoneEntries) {
        if (!HasBoneBox(*entry)) continue;
        *out = entry->box;
        return;
    }
    *out = QelOBB();
}

bool QelSkeletonInst::IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) const {
    for (const auto& entry : m_BoneEntries) {
        if (!HasBoneBox(*entry)) continue;
        float d = 0.0f;
        // It returns at the first hit in entry order, which need not be the nearest box.
        if (entry->box.IntersectRay(origin, direction, &d)) {
            if (distance) *distance = d;
            return true;
        }
    }
    return false;
}

QelSkeletonInst::Vector3 QelSkeletonInst::GetBoxExtent() const {
    // Starting from zero gives (0, 0, 0) when there are no bone boxes.
    Vector3 extent{0.0f, 0.0f, 0.0f};
    for (const auto& entry : m_BoneEntries) {
        if (!HasBoneBox(*entry)) continue;
        extent.x = std::max(extent.x, entry->box.extent[0]);
        extent.y = std::max(extent.y, entry->box.extent[1]);
        extent.z = std::max(extent.z, entry->box.extent[2]);
    }
    return extent;
}

// ---- Debug views ------------------------------------------------------------------------------

namespace {

using namespace plat::d3d;

// Position and colour; a point is drawn alone, so the 12-byte stride reads one vertex.
struct DebugVertex {
    float x, y, z;
    uint32_t colour;
};
constexpr uint32_t kPointColour = 0xFFFFFF00u;
constexpr uint32_t kBoxColour = 0xFF00FF00u;
constexpr uint32_t kPointStride = 12;

uint32_t FloatBits(float f) {
    // Render states take a 32-bit value, so the point size is passed as the float's bit pattern.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

Device* ReadyDevice() {
    QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    // Null when either singleton is missing or the device is lost; the debug views then draw
    // nothing.
    return render && device && !render->IsDeviceLost() ? device : nullptr;
}

void BeginDebugDraw(Device* device) {
    device->SetVertexShader(nullptr);
    // Set up for untextured, unlit, unfogged coloured vertices given in world space.
    device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_FOGENABLE, 0);
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    device->SetTransform(TS_WORLD, &identity);
}

void EndDebugDraw(Device* device) {
    // Fog and lighting are switched on here rather than restored to the values they had before the
    // draw.
    device->SetRenderState(RS_FOGENABLE, 1);
    device->SetRenderState(RS_LIGHTING, 1);
    device->SetFVF(0);
}

void DrawPoint(Device* device, const plat::d3dx::Vector3& p) {
    const DebugVertex v{p.x, p.y, p.z, kPointColour};
    device->DrawPrimitiveUP(PT_POINTLIST, 1, &v, kPointStride);
}

}  // namespace

void QelSkeletonInst::DrawSkeleton() {
    Device* device = ReadyDevice();
    if (!device) return;
    BeginDebugDraw(device);
    device->SetRenderState(RS_POINTSIZE, FloatBits(5.0f));
    // Each bone draws a point for its registered parent and one for itself, so a parent shared by
    // several bones is drawn several times.
    for (const auto& [id, node] : m_BoneIndexMap) {
        // Registered bones that are missing from the skeleton data are skipped.
        const QelExportedNode* bone = m_BoneData ? m_BoneData->GetBone(id) : nullptr;
        if (!bone || !node) continue;
        if (bone->parentId != QelExportedNode::kNoId) {
            const auto parent = m_BoneIndexMap.find(bone->parentId);
            if (parent != m_BoneIndexMap.end() && parent->second) DrawPoint(device, parent->second->GetWorldPos());
        }
        DrawPoint(device, node->GetWorldPos());
    }
    EndDebugDraw(device);
    // The point size goes back to 1 only after the other states are reset.
    device->SetRenderState(RS_POINTSIZE, FloatBits(1.0f));
}

void QelSkeletonInst::DrawBoneBoxes() {
    Device* device = ReadyDevice();
    if (!device) return;
    BeginDebugDraw(device);
    // The edges join corners 0 to 3 around one face and 4 to 7 around the other, and each corner i
    // to corner i + 4.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& entry : m_BoneEntries) {
        if (!HasBoneBox(*entry)) continue;
        plat::d3dx::Vector3 corners[8];
        entry->box.GetCorners(corners);
        DebugVertex lines[24];
        for (int e = 0; e < 12; ++e)
            for (int end = 0; end < 2; ++end) {
                const plat::d3dx::Vector3& c = corners[kEdges[e][end]];
                // Edge e fills vertices 2e and 2e + 1; for example, edge 8 writes corners 0 and 4
                // into lines[16] and lines[17].
                lines[e * 2 + end] = {c.x, c.y, c.z, kBoxColour};
            }
        // Twelve lines from 24 vertices, drawn with one call per bone box.
        device->DrawPrimitiveUP(PT_LINELIST, 12, lines, sizeof(DebugVertex));
    }
    EndDebugDraw(device);
}
