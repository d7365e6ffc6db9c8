/*
 * Merges the skinned sub-meshes found under the owner's scene-node subtree into a few draws. Their
 * diffuse textures are packed into one or two DXT5 atlases, or into one simple texture. Their
 * bones are grouped into palettes, and their vertices and indices go into new buffers, with one
 * merged sub-mesh per palette. MergeMesh sets the order: collect the infos, sort them, size the
 * atlases, then for each atlas build palettes, make the texture (which places each info's cell),
 * map palette bones to skeleton slots, merge the buffers and add the sub-meshes. m_Infos is the
 * state every step reads and writes (atlas number, cell, placed and duplicate marks). The merged
 * sub-meshes, bone maps, vertex buffers and index records are filled in one index order, so one
 * index from Find addresses all of them.
 */
#include "engine/mesh/QelMergeMeshEntity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBufferFactory.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/render/TextureMips.h"
#include "platform/time/Clock.h"

namespace dx = plat::d3dx;
using namespace plat::d3d;

namespace {

// Prints a line that takes no format arguments to the main log.
void LogLine(const char16_t* line) { VQelLogPrintf(MainLogHolder(), line, {}); }

}  // namespace

// Delegates to the named constructor with an empty name.
QelMergeMeshEntity::QelMergeMeshEntity() : QelMergeMeshEntity(MoString()) {}

QelMergeMeshEntity::QelMergeMeshEntity(const MoString& name) : QelMeshEntity(name) {
    // Reserves room for 50 infos; the vector still grows past that when a subtree holds more
    // parts.
    m_Infos.reserve(50);
    // The bounds start empty. Each owning source part's box is merged in during _MergeBuffer, and
    // UpdateWorldBox moves the result to world space.
    m_MergedBounds.SetEmpty();
}

// Releases the merged products through ReleaseAll, sub-meshes before the records they point at.
QelMergeMeshEntity::~QelMergeMeshEntity() { ReleaseAll(); }

// One lock shared by every instance, built on first use (a function-local static). _MergeBuffer
// and the atlas creation in _MergeTexture both hold it, so two entities never run those sections
// at once.
QelThreadLock& QelMergeMeshEntity::MergeLock() {
    static QelThreadLock lock;
    return lock;
}

// ---- Slots -----------------------------------------------------------------------------------

void QelMergeMeshEntity::UpdateWorldBox() { MoveBoxToWorld(m_MergedBounds); }

// A linear search by address among this entity's sub-meshes, returning -1 for one that is not
// ours. The index it returns also indexes m_BoneMaps, m_MergedBuffers and m_MergedIndices, because
// all of them are filled per palette in the same order.
int32_t QelMergeMeshEntity::Find(const QelSubMesh& sub) const {
    for (size_t i = 0; i < m_SubMeshes.size(); ++i)
        if (m_SubMeshes[i].get() == &sub) return int32_t(i);
    return -1;
}

// Null when the sub-mesh is not ours or when no map exists at its index; the index is
// bounds-checked before the read.
const QelMergeBoneMap* QelMergeMeshEntity::MapOf(const QelSubMesh& sub) const {
    const int32_t m = Find(sub);
    return m >= 0 && size_t(m) < m_BoneMaps.size() ? m_BoneMaps[m].get() : nullptr;
}

// Identity when the sub-mesh's map has bone links (a skinned draw). Otherwise the owner node's
// world matrix is used, and identity again when there is no owner.
void QelMergeMeshEntity::GetWorldMatrix(Matrix* out, const QelSubMesh& sub) {
    const QelMergeBoneMap* map = MapOf(sub);
    if ((map && map->boneLinks != 0) || !m_pOwner)
        dx::MatrixIdentity(out);
    else
        *out = m_pOwner->GetWorldMatrix();
}

// Writes min(slotCount, capacity) matrices into the caller's array; for example, a map of 40 slots
// with capacity 32 writes 32. Returns false only for a sub-mesh that is not ours or a null array,
// and true without writing when the sub-mesh has no map.
bool QelMergeMeshEntity::FillBonePalette(Matrix* palette, uint32_t capacity, const QelSubMesh& sub) {
    if (Find(sub) < 0 || !palette) return false;
    const QelMergeBoneMap* map = MapOf(sub);
    if (!map) return true;
    const uint32_t count = std::min<uint32_t>(map->slotCount, capacity);
    for (uint32_t i = 0; i < count; ++i) {
        // A slot with no node, or one past nodes, gets identity below rather than a skin matrix.
        QelBoneNode* bone = i < map->nodes.size() ? map->nodes[i] : nullptr;
        if (map->boneLinks == 0 || !bone)
            dx::MatrixIdentity(&palette[i]);
        else
            QelNode::GetSkinMatrix(bone, &palette[i]);
    }
    return true;
}

QelVertexBuffer* QelMergeMeshEntity::GetVertexBuffer(const QelSubMesh& sub) const {
    const int32_t m = Find(sub);
    return m >= 0 && size_t(m) < m_MergedBuffers.size() ? m_MergedBuffers[m].get() : nullptr;
}

// The map's links per vertex, narrowed to 8 bits; 0 for a sub-mesh without a map.
uint8_t QelMergeMeshEntity::GetLinkGroup(const QelSubMesh& sub) const {
    const QelMergeBoneMap* map = MapOf(sub);
    return map ? uint8_t(map->boneLinks) : 0;
}

// The number of palette slots in use; 0 without a map.
uint16_t QelMergeMeshEntity::GetBoneCount(const QelSubMesh& sub) const {
    const QelMergeBoneMap* map = MapOf(sub);
    return map ? map->slotCount : 0;
}

// True when any merged palette holds a part with at least one link per vertex, since boneLinks is
// the palette's highest link count.
bool QelMergeMeshEntity::HasBoneLinks() const {
    for (const auto& map : m_BoneMaps)
        if (map && map->boneLinks != 0) return true;
    return false;
}

int32_t QelMergeMeshEntity::IndexOfPart(const QelSubMesh& sub) const { return Find(sub); }

// The same slot count as GetBoneCount, looked up by sub-mesh index instead. It is 0 for a negative
// index, an index past the maps or an empty map.
uint16_t QelMergeMeshEntity::GetSubMeshValue(int32_t index) const {
    return index >= 0 && size_t(index) < m_BoneMaps.size() && m_BoneMaps[index] ? m_BoneMaps[index]->slotCount : 0;
}

void QelMergeMeshEntity::ReleaseAll() {
    // The merged sub-meshes point at the records: they go first.
    ReleaseSubMeshes();
    // The maps, buffers and index records are unique_ptrs, so clearing the vectors destroys them.
    m_BoneMaps.clear();
    m_MergedBuffers.clear();
    m_MergedIndices.clear();
    // _AddMergedSubMeshes normally empties the palettes already; this clears those left by a merge
    // that stopped before it.
    m_Palettes.clear();
}

// Sets flag 6 on the entity of each collected part. An entity with several parts is set once for
// each part.
void QelMergeMeshEntity::MarkPartsUpdated() {
    for (const QelMergeSubMeshInfo& info : m_Infos)
        if (info.sub && info.sub->GetEntity()) info.sub->GetEntity()->SetFlag6(1);
}

// ---- Collection and order --------------------------------------------------------------------

namespace {

// The entries of a name-keyed map in name order, so that every merge of the same subtree
// walks it the same way.
template <class Map>
std::vector<typename Map::mapped_type> InNameOrder(const Map& map) {
    // The pairs are copied so they can be sorted by name, whatever order the map itself keeps.
    std::vector<std::pair<MoString, typename Map::mapped_type>> sorted(map.begin(), map.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<typename Map::mapped_type> out;
    // Only the values are returned, in ascending name order.
    for (auto& [name, value] : sorted) out.push_back(value);
    return out;
}

}  // namespace

// Returns false for a null node, a never-merge scene, a mesh with its own alpha, or a node without
// children. Children's results are ignored, so only the owner's false stops MergeMesh. Infos
// pushed before an early false stay in m_Infos.
bool QelMergeMeshEntity::_CollectSubMeshInfo(QelNode* node) {
    if (!node) return false;
    if (node->GetNodeType() == QelNode::kNodeScene) {
        auto* scene = static_cast<QelSceneNode*>(node);
        if (scene->IsNeverMerge()) return false;
        // The scene's lock, when it has one, is held only while its entities are walked. The
        // optional ends with this block, before the children are visited.
        std::optional<QelAutoLock> guard;
        if (scene->GetLock()) guard.emplace(*scene->GetLock(), __FILE__, __LINE__);
        for (QelEntity* e : InNameOrder(scene->GetEntities())) {
            // Only shader mesh entities take part; entities of any other type are skipped.
            if (!e || e->GetType() != QelShaderMeshEntity::kType) continue;
            auto* mesh = static_cast<QelMeshEntity*>(e);
            QelExportedMesh* data = mesh->GetMeshNodeData();
            // Skips parts of another detail level, parts without mesh data, and parts with no
            // links per vertex (unskinned meshes).
            if (mesh->GetDetailLevel() != m_nDetailLevel || !data || data->linksPerVertex == 0) continue;
            // A mesh with its own alpha ends the walk of this node and its children, but the infos
            // collected so far are kept.
            if (data->HasOwnAlpha()) return false;
            for (uint16_t i = 0; i < mesh->GetSubMeshCount(); ++i) {
                QelSubMesh* sub = mesh->GetSubMesh(i);
                if (!sub) continue;
                QelMergeSubMeshInfo info;
                info.sub = sub;
                // The diffuse image size comes from the loaded texture. When that is missing, the
                // texture manager's info is looked up by name, and a part with neither is logged
                // and left out.
                if (QelMeshTxtr* texture = sub->GetTexture(QelSubMesh::kDiffuse)) {
                    info.image = texture->GetImageInfo();
                } else {
                    const MoString& name = sub->GetTextureName(QelSubMesh::kDiffuse);
                    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
                    if (!textures || !textures->GetTextureInfo(name, &info.image)) {
                        QelLogPrintf(
                            u"[QelMergeMeshEntity::_CollectSubMeshInfo] Not Found SubMesh Diffuse Texture ImageInfo (%s)",
                            name);
                        continue;
                    }
                }
                // Each sub-mesh becomes one info, in entity-name order and then sub-mesh order.
                m_Infos.push_back(info);
            }
        }
    }
    // Children are also visited in name order, so one subtree always yields its infos in the same
    // order. The atlas names that _MergeTexture builds from the infos depend on that order.
    const auto children = InNameOrder(node->GetChildMap());
    // A node without children returns false even when it collected entities of its own.
    if (children.empty()) return false;
    for (QelNode* child : children)
        if (child && child->GetNodeType() == QelNode::kNodeScene) _CollectSubMeshInfo(child);
    return true;
}

void QelMergeMeshEntity::SortInfos() {
    // Taller first, then wider: a total order, where the plain "taller and not narrower"
    // relation leaves a wide short and a narrow tall texture incomparable without being
    // transitive. Equal sizes keep their collection order.
    std::stable_sort(m_Infos.begin(), m_Infos.end(), [](const QelMergeSubMeshInfo& a, const QelMergeSubMeshInfo& b) {
        // Example: 256x256, 128x256 and 256x128 sort in that order. The first two share a height,
        // so the wider one leads.
        if (a.image.Height != b.image.Height) return a.image.Height > b.image.Height;
        return a.image.Width > b.image.Width;
    });
}

// ---- Atlas sizes -----------------------------------------------------------------------------

namespace {

// The atlas of a block sum (64 x 64 texels a block, at full size): width, height, mip levels.
struct AtlasRow {
    // The largest sum of full-size 64x64 blocks that fits this row. The diffuse half (width/2 by
    // height) holds exactly that many blocks; for example, 256x256 holds 16.
    uint32_t blocks;
    uint16_t width, height, levels;
};
// Rows ascend, so the first one that fits is the smallest atlas. Each row doubles the area, and
// every second row adds a mip level.
constexpr AtlasRow kAtlasRows[] = {{16, 512, 256, 5},    {32, 512, 512, 5},    {64, 1024, 512, 6},
                                   {128, 1024, 1024, 6}, {256, 2048, 1024, 7}, {512, 2048, 2048, 7}};
// The last row's sum: an atlas whose running sum would pass it is closed, and the next atlas is
// opened.
constexpr uint32_t kMaxAtlasBlocks = 512;

}  // namespace

// Sizes the atlases for the memory tier reported by QelD3DFunc.
uint16_t QelMergeMeshEntity::_CalcMergeTexSize() { return CalcMergeTexSizeAt(QelD3DFunc::GetMemoryTier()); }

// Gives each info an atlas (0 or 1) and sets each atlas's width, height, diffuse width, half
// height and mip levels. Returns the atlas count: 3 when more than two atlases would be needed, or
// 0 when a sum fits no row.
uint16_t QelMergeMeshEntity::CalcMergeTexSizeAt(int32_t tier) {
    // Example: tier 3 with divisor 2 gives reduction level 3 and extra reduction 1, while tier 1
    // with divisor 2 gives level 2 and extra 0.
    m_nReductionLevel = uint16_t(std::max<int32_t>(tier, m_nTextureDivisor));
    m_nExtraReduction = uint16_t(m_nReductionLevel - m_nTextureDivisor);
    std::vector<MoString> seen;
    // Atlases are opened in order, and count is the index of the one being filled plus one.
    uint16_t count = 1;
    uint32_t sums[2] = {0, 0};
    for (QelMergeSubMeshInfo& info : m_Infos) {
        const MoString name = info.sub ? info.sub->GetTextureName(QelSubMesh::kDiffuse) : MoString();
        // A repeated name takes no room of its own and stays in atlas 0.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            info.atlas = 0;
            continue;
        }
        seen.push_back(name);
        // Counts blocks at full size, because the divisor undoes the halving of low textures. A
        // 128x128 texture at divisor 2 counts (128/64*2) squared, which is 16 blocks, the same as
        // its 256x256 original.
        const uint32_t blocks = uint32_t(uint16_t(info.image.Width / 64 * m_nTextureDivisor)) *
                                uint16_t(info.image.Height / 64 * m_nTextureDivisor);
        // Infos arrive sorted tallest first, so the tallest textures fill atlas 0.
        sums[count - 1] += blocks;
        // On overflow this texture and each later new name go to the next atlas. For example, a
        // sum of 500 plus a 16-block texture would reach 516, so atlas 1 opens with a sum of 16.
        if (sums[count - 1] > kMaxAtlasBlocks) {
            sums[count - 1] -= blocks;
            // A third atlas is never built; returning 3 makes MergeMesh give up.
            if (++count > 2) return count;
            sums[count - 1] = blocks;
        }
        info.atlas = uint16_t(count - 1);
    }
    // The rows are full-size. Each reduction level past the first halves both sides and removes
    // one mip level.
    const uint16_t reduce = uint16_t(m_nReductionLevel - 1);
    for (uint16_t a = 0; a < count; ++a) {
        const AtlasRow* row = nullptr;
        // Takes the first row whose block count reaches the sum, so a sum of 40 takes the 64 row.
        for (const AtlasRow& r : kAtlasRows)
            if (sums[a] <= r.blocks) {
                row = &r;
                break;
            }
        if (!row) {
            LogLine(u"[QelMergeMeshEntity::_CalcMergeTexSize] Texture Sum Size Over 2048 x 2048 ");
            return 0;
        }
        // Example: a sum of 40 at reduction level 1 gives 1024x512, diffuse width 512, half height
        // 256 and 6 mips. At level 2 the same sum gives 512x256 with 5 mips.
        m_AtlasWidth[a] = uint16_t(row->width >> reduce);
        m_AtlasHeight[a] = uint16_t(row->height >> reduce);
        m_DiffuseWidth[a] = uint16_t(m_AtlasWidth[a] / 2);
        m_HalfHeight[a] = uint16_t(m_AtlasHeight[a] / 2);
        m_MipLevels[a] = uint16_t(row->levels - reduce);
    }
    return count;
}

// ---- Palettes and bone maps ------------------------------------------------------------------

uint16_t QelMergeMeshEntity::_BuildBonePalettes(uint16_t atlas) {
    // The infos of the atlas grouped by their mesh data, groups in the order they opened.
    std::vector<std::pair<QelExportedMesh*, std::vector<int32_t>>> groups;
    // Only infos of this atlas whose sub-mesh has an entity are grouped. Infos sharing one mesh's
    // data form one group, and a group is always added or emitted whole, so its bones are never
    // split across palettes.
    for (size_t i = 0; i < m_Infos.size(); ++i) {
        const QelMergeSubMeshInfo& info = m_Infos[i];
        if (info.atlas != atlas || !info.sub || !info.sub->GetEntity()) continue;
        QelExportedMesh* data = info.sub->GetEntity()->GetMeshNodeData();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == data; });
        if (it == groups.end()) {
            groups.emplace_back(data, std::vector<int32_t>{});
            it = groups.end() - 1;
        }
        it->second.push_back(int32_t(i));
    }
    // Palettes already present are left alone, and the count added for this atlas is returned.
    const size_t before = m_Palettes.size();
    // accepted is the bone set of the palette being filled; candidate is that set with the next
    // group's bones added on trial.
    std::set<uint16_t> accepted, candidate;
    std::vector<int32_t> acceptedInfos;
    // A palette's bones come out of a std::set, so they are sorted ascending, which the
    // binary_search in _MergeBone needs.
    auto emit = [&](const std::set<uint16_t>& bones, const std::vector<int32_t>& infos) {
        auto palette = std::make_unique<QelMergeBonePalette>();
        palette->bones.assign(bones.begin(), bones.end());
        palette->infos = infos;
        m_Palettes.push_back(std::move(palette));
    };
    // g advances only when a group is placed; when a palette is closed, the same group is tried
    // again from empty sets. Example: if groups 1 and 2 fit together but adding group 3 would not,
    // groups 1 and 2 become one palette and group 3 opens the next.
    for (size_t g = 0; g < groups.size();) {
        const auto& [data, infos] = groups[g];
        // A group without mesh data adds no bones, but its infos still join the palette.
        if (data) candidate.insert(data->palette.begin(), data->palette.end());
        if (candidate.size() <= kMaxPaletteBones) {
            accepted = candidate;
            acceptedInfos.insert(acceptedInfos.end(), infos.begin(), infos.end());
            ++g;
        } else if (accepted.empty()) {
            // One part alone has more bones than a palette gathers: it gets its own.
            emit(candidate, infos);
            candidate.clear();
            ++g;
        } else {
            emit(accepted, acceptedInfos);
            accepted.clear();
            // All three sets restart, so the pending group is measured alone on the next pass.
            candidate.clear();
            acceptedInfos.clear();
        }
    }
    // A palette without infos would make an empty buffer the device refuses.
    if (!acceptedInfos.empty()) emit(accepted, acceptedInfos);
    return uint16_t(m_Palettes.size() - before);
}

// Builds one bone map per palette of this atlas. The maps are stored behind those of earlier
// atlases, so a map's index matches its merged sub-mesh's index.
bool QelMergeMeshEntity::_MergeBone(uint16_t atlas) {
    if (!m_pSkeletonInst) {
        QelLogPrintf(u"[QelMergeMeshEntity::_MergeBone] m_pSkeletonInst == NULL");
        return false;
    }
    const QelSkeletonInst::BoneIndexMap bones = m_pSkeletonInst->GetBoneIndexMap();
    // Every map is sized from the whole skeleton, so any palette may name any of its bones.
    m_nBoneCount = uint16_t(bones.size());
    // Atlas 0 starts the maps over. Atlas 1 appends behind atlas 0's maps, whose count equals the
    // number of merged sub-meshes already added.
    const size_t first = atlas == 0 ? 0 : m_BoneMaps.size();
    m_BoneMaps.resize(first + m_Palettes.size());
    // slotOfBone is indexed by bone id, so it needs one entry past the highest id.
    const size_t slots = size_t(m_pSkeletonInst->GetHighestBoneIndex()) + 1;
    for (size_t p = 0; p < m_Palettes.size(); ++p) {
        auto map = std::make_unique<QelMergeBoneMap>();
        // Ids outside the palette keep slot 0.
        map->slotOfBone.assign(slots, 0.0f);
        map->nodes.assign(bones.size(), nullptr);
        const std::vector<uint16_t>& wanted = m_Palettes[p]->bones;
        uint16_t c = 0;
        // Example, with the ids visited in the order 3, 7 and 9 for palette {3, 7, 9}:
        // slotOfBone[3]=0, [7]=1 and [9]=2, nodes[0..2] hold the three nodes, and slotCount is 3.
        // A palette id the skeleton lacks gets no slot.
        for (const auto& [id, node] : bones) {
            if (!std::binary_search(wanted.begin(), wanted.end(), id)) continue;
            // An id past the highest index gets no slot entry but still takes a node.
            if (id < slots) map->slotOfBone[id] = float(c);
            map->nodes[c] = node;
            ++c;
        }
        map->slotCount = c;
        m_BoneMaps[first + p] = std::move(map);
    }
    return true;
}

// ---- Buffers ---------------------------------------------------------------------------------

namespace {

// One source sub-mesh of a palette while its buffers are merged.
struct MergeWork {
    // The index into m_Infos of the part this record stands for.
    int32_t info = -1;
    QelExportedMesh* data = nullptr;
    // Copies that are written whole before they are read: no zero fill first.
    std::unique_ptr<uint8_t[]> vertices;
    uint16_t vertexCount = 0;
    // Where this part's vertices start in the merged buffer; a sharing record takes its owner's
    // value.
    uint32_t baseVertex = 0;
    // The source's bytes per vertex.
    uint16_t stride = 0;
    // The bone links per vertex of the source mesh.
    uint16_t links = 0;
    std::unique_ptr<uint16_t[]> indices;
    uint16_t indexCount = 0;
    // True for the first record of a mesh, which copied the vertices. Later records of the same
    // mesh share them through sharesWith.
    bool ownsVertices = false;
    // The work-list index of the record that owns the shared vertices; -1 for an owner.
    int32_t sharesWith = -1;
    // Set to baseVertex once the owner's vertices are written, and read there by sharing records.
    int64_t firstVertex = -1;
    // False for a record whose indices go in as they came (the logic-bug case).
    bool offset = true;
};

// A whole-buffer read-only copy; false when the lock fails.
template <class Buffer>
bool CopyOut(Buffer* buffer, size_t bytes, void* out) {
    void* data = nullptr;
    // Lock(0, 0) maps the whole buffer.
    if (!buffer || Failed(buffer->Lock(0, 0, &data, LOCK_READONLY))) return false;
    // Only a request no longer than the buffer is copied. A shorter buffer returns false with out
    // untouched, after the unlock.
    const bool whole = bytes <= buffer->Length();
    // A zero-byte request succeeds without copying anything.
    if (whole && bytes) std::memcpy(out, data, bytes);
    buffer->Unlock();
    return whole;
}

// A texture coordinate folded into its cell: one that already lies on the texture, 0 to 1,
// stays; others keep their fraction (negative ones a negative fraction). Folding 1 to 0 would
// put a face's far edge on its near one, and a face that spans its whole texture (a box side,
// 0 to 1) would shrink to the cell's corner texel, blended there with its neighbours.
float CellCoordinate(float t) { return t >= 0.0f && t <= 1.0f ? t : t - std::trunc(t); }

// Eight indices at once: a character's parts hold tens of thousands of them.
using IndexLanes = uint16_t __attribute__((vector_size(16)));

// The highest of `count` indices (0 for none).
uint16_t HighestIndex(const uint16_t* indices, size_t count) {
    // Each lane keeps the highest value of its column. With 11 indices, 8 go through one vector
    // step and the last 3 through the scalar loop, and then the 8 lanes are folded into one
    // result.
    IndexLanes lanes{};
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        IndexLanes v;
        std::memcpy(&v, indices + k, sizeof v);
        // A lane-wise compare and select, the vector form of std::max.
        lanes = v > lanes ? v : lanes;
    }
    uint16_t highest = 0;
    for (; k < count; ++k) highest = std::max(highest, indices[k]);
    for (size_t j = 0; j < 8; ++j) highest = std::max(highest, uint16_t(lanes[j]));
    return highest;
}

// `count` indices moved up by `base` into `to`.
void OffsetIndices(const uint16_t* from, size_t count, uint16_t base, uint16_t* to) {
    // Vector addition wraps each lane at 65536, like the scalar tail. In _MergeBuffer the sums
    // stay below the checked vertex total (at most 0xFFFF), because every index is below its
    // part's vertex count.
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        IndexLanes v;
        std::memcpy(&v, from + k, sizeof v);
        v += base;
        std::memcpy(to + k, &v, sizeof v);
    }
    for (; k < count; ++k) to[k] = uint16_t(from[k] + base);
}

}  // namespace

// For each palette of this atlas, builds one merged vertex buffer and one index record from the
// palette's parts. They are appended at index m_nSubMeshCount + p, and any failure returns false,
// releasing only the current palette's new buffers.
bool QelMergeMeshEntity::_MergeBuffer(uint16_t atlas) {
    QelAutoLock guard(MergeLock(), __FILE__, __LINE__);
    Device* device = QelRender::GetD3DDevice();
    // On the Ex device the buffers go to the default pool, otherwise to the managed pool.
    const Pool pool = QelRender::IsD3DEx() ? POOL_DEFAULT : POOL_MANAGED;
    const uint16_t aw = m_AtlasWidth[atlas], ah = m_AtlasHeight[atlas];
    for (size_t p = 0; p < m_Palettes.size(); ++p) {
        // The index of the merged sub-mesh this palette becomes; atlas 1's palettes continue after
        // the sub-meshes added for atlas 0.
        const size_t m = m_nSubMeshCount + p;
        const QelMergeBonePalette& palette = *m_Palettes[p];
        std::vector<MergeWork> work;
        uint32_t vertexTotal = 0, indexTotal = 0, primitiveTotal = 0;
        uint16_t paletteLinks = 0;
        bool twoSided = false;

        // 1. Gather.
        for (int32_t infoIndex : palette.infos) {
            const QelMergeSubMeshInfo& info = m_Infos[infoIndex];
            QelMeshEntity* owner = info.sub ? info.sub->GetEntity() : nullptr;
            QelExportedMesh* data = owner ? owner->GetMeshNodeData() : nullptr;
            QelVertexBuffer* source = data ? data->GetVertexBuffer() : nullptr;
            auto* record = info.sub ? const_cast<QelMaterialInfo*>(info.sub->GetMaterial()) : nullptr;
            if (!source || !record) continue;
            MergeWork w;
            w.info = infoIndex;
            w.data = data;
            // A second sub-mesh of the same mesh data shares the vertices copied for the first and
            // takes its base, stride and links. Only its indices are copied.
            auto shared = std::find_if(work.begin(), work.end(), [&](const MergeWork& o) { return o.data == data; });
            if (shared != work.end()) {
                w.vertexCount = shared->vertexCount;
                w.baseVertex = shared->baseVertex;
                w.stride = shared->stride;
                w.links = shared->links;
                w.sharesWith = int32_t(shared - work.begin());
            } else {
                const int32_t format = source->GetFormatId();
                // Only source format ids 3 to 7 are merged; any other id stops the whole merge.
                if (format < 3 || format > 7) {
                    LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] Not Surpport Vertex Buffer Type for Merge Mesh");
                    return false;
                }
                // Reads the system-memory copy when there is one, and the device buffer otherwise.
                VertexBuffer* from = source->GetSystemCopy() ? source->GetSystemCopy() : source->GetD3DVertexBuffer();
                w.vertexCount = source->GetVertexCount();
                w.stride = uint16_t(source->GetStride());
                w.links = data->linksPerVertex;
                // Example: 1,200 vertices with a stride of 48 copy 57,600 bytes.
                const size_t vertexBytes = size_t(w.vertexCount) * w.stride;
                w.vertices = std::make_unique_for_overwrite<uint8_t[]>(vertexBytes);
                // A source read only in part, or not at all, is never merged: its copy would
                // be read as vertices and bone indices.
                if (!CopyOut(from, vertexBytes, w.vertices.get())) {
                    LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] Lock VertexBuffer Error for Merge Mesh");
                    QelLogPrintf(u"[QelMergeMeshEntity::_MergeBuffer] Source %s not read", owner->GetName());
                    return false;
                }
                w.ownsVertices = true;
                // Owners are packed in gather order: owners of 100 and 50 vertices get bases 0 and
                // 100, and vertexTotal becomes 150.
                w.baseVertex = vertexTotal;
                vertexTotal += w.vertexCount;
                // The merged format takes the most links of any part, so every part's links fit in
                // it.
                paletteLinks = std::max(paletteLinks, w.links);
                // Only owners widen the bounds, since a sharing record's mesh box was already
                // merged.
                m_MergedBounds.Merge(data->aabb);
            }
            // The same preference as for vertices: the record's copy first, otherwise its device
            // index buffer.
            IndexBuffer* indexFrom = record->m_pIndexCopy ? record->m_pIndexCopy : record->m_pIndexBuffer;
            w.indexCount = record->m_nIndexCount;
            w.indices = std::make_unique_for_overwrite<uint16_t[]>(w.indexCount);
            // Two bytes per 16-bit index.
            if (!CopyOut(indexFrom, size_t(w.indexCount) * 2, w.indices.get())) {
                LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] Lock IndexBuffer Error for Merge Mesh");
                QelLogPrintf(u"[QelMergeMeshEntity::_MergeBuffer] Source %s not read", owner->GetName());
                return false;
            }
            // Indices past the source's vertices would reach into another part's vertices.
            if (w.indexCount != 0 && HighestIndex(w.indices.get(), w.indexCount) >= w.vertexCount) {
                QelLogPrintf(u"[QelMergeMeshEntity::_MergeBuffer] Source %s index out of range", owner->GetName());
                return false;
            }
            // A single two-sided record makes the whole merged record two-sided.
            if (record->m_bTwoSided) twoSided = true;
            indexTotal += record->m_nIndexCount;
            primitiveTotal += record->m_nPrimitiveCount;
            work.push_back(std::move(w));
        }

        // 2 to 4. The bone map's links, then the buffers.
        QelMergeBoneMap* map = m < m_BoneMaps.size() ? m_BoneMaps[m].get() : nullptr;
        if (map) map->boneLinks = paletteLinks;
        // The skinning mode comes from the mesh manager, and is 1 when there is no manager.
        const int32_t kind = QelMeshMgr::GetInstance() ? QelMeshMgr::GetInstance()->GetSkinningMode() : 1;
        std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(kind, paletteLinks, false, false));
        if (!vb) {
            LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] CreateQelVertexBuffer Error");
            return false;
        }
        // A total past 0xFFFF is refused before the cast to uint16_t, since 16-bit indices cannot
        // reach further. A total of 0 also fails.
        if (vertexTotal > 0xFFFF || Failed(vb->Create(device, uint16_t(vertexTotal), USAGE_WRITEONLY, pool)) ||
            vertexTotal == 0) {
            LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] Create VertexBuffer Error");
            return false;
        }
        auto indices = std::make_unique<QelMaterialInfo>();
        // The same 0xFFFF limit applies to the index count, tested before its cast.
        if (indexTotal > 0xFFFF ||
            Failed(indices->CreateIndexBuffer(device, uint16_t(indexTotal), USAGE_WRITEONLY, pool))) {
            LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] Create IndexBuffer Error");
            return false;
        }
        indices->m_nPrimitiveCount = uint16_t(primitiveTotal);
        indices->m_bTwoSided = twoSided ? 1 : 0;

        // 5 and 6. The vertices.
        void* locked = nullptr;
        if (Failed(vb->GetD3DVertexBuffer()->Lock(0, 0, &locked, 0))) {
            LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] DstVB Lock Error ");
            return false;
        }
        auto* out = static_cast<uint8_t*>(locked);
        const uint32_t stride = vb->GetStride();
        // The whole locked range is zeroed first, so bytes no part writes read as 0. For example,
        // a 1-link part in a 2-link buffer gets 0 for its second link's value and slot.
        std::memset(out, 0, size_t(vertexTotal) * stride);
        // slotLimit 0 means there is no map: vertices are still copied and their first index is
        // checked, but no slot is written.
        const uint32_t slotLimit = map ? uint32_t(map->slotOfBone.size()) : 0;
        std::vector<float> slotOfEntry;
        bool badBone = false;
        for (MergeWork& w : work) {
            const QelMergeSubMeshInfo& info = m_Infos[w.info];
            // The part's cell as fractions of the atlas. Example: in a 1024x512 atlas, a 128x128
            // cell at (256, 128) gives U 0.25, V 0.25, SU 0.125 and SV 0.25, so uv (0.5, 1.0)
            // becomes (0.3125, 0.5).
            const float U = float(info.x) / aw, V = float(info.y) / ah;
            const float SU = float(info.w) / aw, SV = float(info.h) / ah;
            // In the source layout, the bone indices follow the first 32 bytes and one 4-byte
            // value per link.
            const uint32_t sourceIndicesAt = (w.links ? 32u + 4u * w.links : 0u);
            if (w.ownsVertices) {
                w.firstVertex = int64_t(w.baseVertex);
                // The merged slot of each entry of the part's palette, found once for the part
                // instead of once for each link (bones beyond the map take its last slot).
                const std::vector<uint16_t>& partPalette = w.data->palette;
                const float paletteSize = float(partPalette.size());
                slotOfEntry.resize(partPalette.size());
                for (size_t e = 0; e < partPalette.size() && slotLimit != 0; ++e)
                    slotOfEntry[e] = map->slotOfBone[std::min<uint32_t>(partPalette[e], slotLimit - 1)];
                // Without a map only each vertex's first link is checked, and no slot is written.
                const uint32_t checkedLinks = slotLimit == 0 ? std::min<uint32_t>(w.links, 1) : w.links;
                // In the merged layout the slots follow the palette's link count, so a part with
                // fewer links leaves a zeroed gap before them.
                const uint32_t slotsAt = 32u + 4u * paletteLinks;
                for (uint32_t i = 0; i < w.vertexCount; ++i) {
                    const uint8_t* from = w.vertices.get() + size_t(i) * w.stride;
                    uint8_t* to = out + size_t(w.baseVertex + i) * stride;
                    // The first 32 bytes are copied as they stand; the 8 bytes at offset 24 hold
                    // the texture coordinate, which is rewritten next.
                    std::memcpy(to, from, 32);
                    float uv[2];
                    std::memcpy(uv, from + 24, 8);
                    uv[0] = CellCoordinate(uv[0]) * SU + U;
                    uv[1] = CellCoordinate(uv[1]) * SV + V;
                    std::memcpy(to + 24, uv, 8);
                    if (w.links == 0) continue;
                    // The part's per-link values go to the same offset, and those of links it
                    // lacks stay zero.
                    std::memcpy(to + 32, from + 32, 4u * w.links);
                    for (uint32_t k = 0; k < checkedLinks; ++k) {
                        float value = 0.0f;
                        std::memcpy(&value, from + sourceIndicesAt + 4 * k, 4);
                        // A bone index that names no bone of the part refuses the merge: the
                        // part's own draw is the right one. (Not a number, and both
                        // infinities, fail one of the two comparisons.)
                        if (!(value >= 0.0f && value < paletteSize)) {
                            badBone = true;
                            break;
                        }
                        if (slotLimit == 0) break;
                        // The source value is an entry of the part's own palette. slotOfEntry
                        // turns it into the merged slot, stored as a float like the source value.
                        std::memcpy(to + slotsAt + 4 * k, &slotOfEntry[uint32_t(value)], 4);
                    }
                    // One bad index stops the copy of every later vertex of the part.
                    if (badBone) break;
                }
                if (badBone) {
                    // The destination is unlocked before returning, and vb is then released with
                    // its unique_ptr.
                    vb->GetD3DVertexBuffer()->Unlock();
                    QelLogPrintf(u"[QelMergeMeshEntity::_MergeBuffer] Source %s bone index out of range",
                                 info.sub->GetEntity()->GetName());
                    return false;
                }
            } else {
                // A sharing record writes no vertices of its own. For each index, it rewrites the
                // texture coordinate of that owner vertex with its own cell, reading the owner's
                // unmodified copy without folding.
                const MergeWork& owner = work[w.sharesWith];
                if (owner.firstVertex < 0) {
                    LogLine(u"[QelMergeMeshEntity::_MergeBuffer] Logic Bug");
                    w.offset = false;
                    continue;
                }
                // A vertex named by several indices is rewritten with the same result each time.
                for (size_t k = 0; k < w.indexCount; ++k) {
                    const uint16_t j = w.indices[k];
                    const uint8_t* from = owner.vertices.get() + size_t(j) * owner.stride;
                    uint8_t* to = out + size_t(owner.firstVertex + j) * stride;
                    float uv[2];
                    std::memcpy(uv, from + 24, 8);
                    uv[0] = uv[0] * SU + U;
                    uv[1] = uv[1] * SV + V;
                    std::memcpy(to + 24, uv, 8);
                }
            }
        }
        vb->GetD3DVertexBuffer()->Unlock();

        // 7. The indices.
        void* lockedIndices = nullptr;
        if (Failed(indices->m_pIndexBuffer->Lock(0, 0, &lockedIndices, 0))) {
            LogLine(u"[QelMergeMeshEntity::_MergeVertexBuffer] DstIB Lock Error ");
            return false;
        }
        auto* to = static_cast<uint16_t*>(lockedIndices);
        // Each record's indices offset by its base vertex on their way in.
        for (const MergeWork& w : work) {
            // Example: owners of 100 and 50 vertices get bases 0 and 100, so the second part's
            // index 7 goes in as 107. A sharing record uses its owner's base.
            const uint16_t base = w.offset ? uint16_t(w.baseVertex) : 0;
            OffsetIndices(w.indices.get(), w.indexCount, base, to);
            // Records are laid end to end in work order.
            to += w.indexCount;
        }
        indices->m_pIndexBuffer->Unlock();

        // 8.
        m_MergedBuffers.push_back(std::move(vb));
        m_MergedIndices.push_back(std::move(indices));
    }
    return true;
}

// Adds one merged sub-mesh per palette of the current atlas, each using the atlas texture by name
// and the index record at its own index. It then clears m_Palettes, so the next atlas's palettes
// start at index 0.
void QelMergeMeshEntity::_AddMergedSubMeshes(const MoString& textureName) {
    const size_t count = m_Palettes.size();
    m_Palettes.clear();
    for (size_t p = 0; p < count; ++p) {
        const uint16_t m = m_nSubMeshCount;
        auto sub = std::make_unique<QelSubMesh>();
        sub->SetOwner(this);
        sub->SetDiffuseTex(textureName);
        if (m < m_MergedIndices.size()) sub->SetMaterial(m_MergedIndices[m].get());
        // Marked skinned whenever the skeleton had bones, whatever the palette holds.
        if (m_nBoneCount != 0) sub->SetSkinned();
        // Only the push onto m_SubMeshes and the count change run under the entity's lock.
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        m_SubMeshes.push_back(std::move(sub));
        ++m_nSubMeshCount;
    }
}

// ---- Placement -------------------------------------------------------------------------------

namespace {

// The upper bound on placement passes in _MergeDiffuseTex. Each pass places at most one texture
// (with its duplicates) or moves the position on.
constexpr uint32_t kMaxPlacementPasses = 500;

}  // namespace

// Places every diffuse texture of this atlas into the atlas's left half. The first loop loads
// missing textures and refuses sizes the placement cannot handle. The second loop repeats
// size-and-copy passes from (0, 0) until no info of the atlas is left unplaced.
bool QelMergeMeshEntity::_MergeDiffuseTex(Texture* atlasTexture, uint16_t atlas) {
    for (QelMergeSubMeshInfo& info : m_Infos) {
        if (info.atlas != atlas || !info.sub) continue;
        QelMeshTxtr* texture = info.sub->GetTexture(QelSubMesh::kDiffuse);
        if (!texture) {
            info.sub->SetDiffuseTex(info.sub->GetTextureName(QelSubMesh::kDiffuse));
            texture = info.sub->GetTexture(QelSubMesh::kDiffuse);
        }
        if (!texture) continue;
        // The loaded texture's size replaces the collected one, because placement matches cells
        // against it.
        info.image = texture->GetImageInfo();
        const uint32_t w = info.image.Width, h = info.image.Height;
        const char16_t* refusal = nullptr;
        // At divisor 1 each side must lie in 64..512, and at divisor 2 in 32..256. Any other
        // divisor refuses the first texture of the atlas.
        if (m_nTextureDivisor == 1) {
            if (w > 512 || h > 512)
                refusal = u"[QelMergeMeshEntity::_MergeDiffuseTex] Texture Width or Height Over 512";
            else if (w < 64 || h < 64)
                refusal = u"[QelMergeMeshEntity::_MergeDiffuseTex] Texture Width or Heigh Under 64";
        } else if (m_nTextureDivisor == 2) {
            if (w > 256 || h > 256)
                refusal = u"[QelMergeMeshEntity::_MergeDiffuseTex] Texture Width or Height Over 512 or 256(lowTex)";
            else if (w < 32 || h < 32)
                refusal = u"[QelMergeMeshEntity::_MergeDiffuseTex] Texture Width or Height Under 64 or 32(LowTex)";
        } else {
            refusal = u"[QelMergeMeshEntity::_MergeDiffuseTex] Texture Divide Error";
        }
        // Sides may differ by a factor of at most 2.01, so 512x256 passes and 512x128 is refused.
        if (!refusal && std::max(float(w) / float(h), float(h) / float(w)) > 2.01f)
            refusal = u"[QelMergeMeshEntity::_MergeDiffuseTex] Texture Width / Heigh Ratio 2 Over";
        if (refusal) {
            LogLine(refusal);
            return false;
        }
    }
    // Placement starts at the top-left corner with a 512 cell. _ComputeTexSizeAndLimit recomputes
    // the cell from the position at each pass.
    uint16_t x = 0, y = 0, cw = 512, ch = 512;
    uint32_t passes = 0;
    auto unplaced = [&] {
        return std::any_of(m_Infos.begin(), m_Infos.end(),
                           [&](const QelMergeSubMeshInfo& i) { return i.atlas == atlas && !i.placed; });
    };
    while (unplaced()) {
        if (passes >= kMaxPlacementPasses) {
            LogLine(u"[QelMergeMeshEntity::_MergeDiffuseTex] Infinity Error (500 over loop)");
            return false;
        }
        Rect32 rect{};
        // Each pass first sizes the cell at the current position, then lets _CopyTexture place a
        // matching texture there or move on.
        if (!_ComputeTexSizeAndLimit(x, y, &cw, &ch, &rect)) return false;
        int32_t placed = -1;
        if (!_CopyTexture(atlasTexture, atlas, &x, &y, cw, ch, true, &placed, &rect)) {
            LogLine(u"[QelMergeMeshEntity::_MergeDiffuseTex] _CopyTexture Error");
            return false;
        }
        ++passes;
    }
    // The pass count of the last successful placement is kept in m_nLastPasses.
    m_nLastPasses = passes;
    return true;
}

// Returns the largest square cell the position is aligned to, together with its rect. Example with
// no extra reduction: (256, 128) aligns to 256 and 128, so the cell is 128 and the rect runs from
// (256, 128) to (384, 256); (0, 0) gives 512.
bool QelMergeMeshEntity::_ComputeTexSizeAndLimit(uint16_t x, uint16_t y, uint16_t* cw, uint16_t* ch, Rect32* rect) {
    const uint32_t q = 1u << m_nExtraReduction;
    // q scales the full-size limits to the reduced atlas: with an extra reduction of 1, an x
    // beyond 480 or a y beyond 992 is refused.
    if (x > 960 / q || y > 1984 / q) {
        QelLogPrintf(u"[QelMergeMeshEntity::_ComputeTexSizeAndLimit] Start X / Y Postion Over Error!(%d, %d)",
                     int32_t(x), int32_t(y));
        return false;
    }
    const uint32_t unit = 64 / q;
    // The incoming cell sizes, not the position, are tested against the unit of 64 texels (32 at q
    // 2).
    if (*cw % unit != 0 || *ch % unit != 0) {
        QelLogPrintf(
            u"[QelMergeMeshEntity::_ComputeTexSizeAndLimit] Start X / Y Postion 64 or 32(LowTex) Multiply Error!(%d, %d)",
            int32_t(x), int32_t(y));
        return false;
    }
    // The largest power of two (up to 512) that the position is a multiple of, in full-size
    // texels.
    auto aligned = [&](uint32_t at) -> uint32_t {
        const uint32_t full = at * q;
        for (uint32_t size : {512u, 256u, 128u})
            if (full % size == 0) return size / q;
        return 64 / q;
    };
    const uint16_t cell = uint16_t(std::min(aligned(x), aligned(y)));
    *cw = *ch = cell;
    *rect = {int32_t(x), int32_t(y), int32_t(x) + cell, int32_t(y) + cell};
    return true;
}

// Finds the first unplaced info of the atlas whose reduced image size equals the cell, copies it
// there and advances the position. When none matches, it tries the cell's halves. placed returns
// the info's index, or -1 when nothing was placed.
bool QelMergeMeshEntity::_CopyTexture(Texture* atlasTexture, uint16_t atlas, uint16_t* x, uint16_t* y, uint16_t cw,
                                      uint16_t ch, bool maySplit, int32_t* placed, Rect32* rect) {
    *placed = -1;
    const uint32_t q = 1u << m_nExtraReduction;
    for (size_t i = 0; i < m_Infos.size(); ++i) {
        QelMergeSubMeshInfo& info = m_Infos[i];
        if (info.atlas != atlas || info.placed || !info.sub) continue;
        // Image sizes are full-size while cells are reduced, so at q 2 a 256x256 texture matches a
        // 128 cell.
        if (info.image.Width / q != cw || info.image.Height / q != ch) continue;
        QelMeshTxtr* texture = info.sub->GetTexture(QelSubMesh::kDiffuse);
        if (!texture) continue;
        // On the Ex device the texture is first turned into a dynamic copy, and that copy is what
        // gets read.
        if (QelRender::IsD3DEx() && !texture->ConvertToDynamicTex()) return false;
        texture->Touch();
        BaseTexture* source = QelRender::IsD3DEx() ? texture->GetDynamicTexture() : texture->GetTexture();
        if (!source) continue;
        // A cell that does not lie wholly inside the atlas is never written: the textures do
        // not fit this atlas.
        if (*x + uint32_t(cw) > m_DiffuseWidth[atlas] || *y + uint32_t(ch) > m_AtlasHeight[atlas]) {
            QelLogPrintf(u"[QelMergeMeshEntity::_CopyTexture] Cell (%d, %d) %dx%d outside the atlas %dx%d",
                         int32_t(*x), int32_t(*y), int32_t(cw), int32_t(ch), int32_t(m_AtlasWidth[atlas]),
                         int32_t(m_AtlasHeight[atlas]));
            return false;
        }
        SurfaceDesc desc{};
        // Anything other than a plain texture with a DXT5 top level takes the filtered copy in
        // _CopySurface.
        const bool notDxt5 = source->GetType() != RTYPE_TEXTURE ||
                             Failed(static_cast<Texture*>(source)->GetLevelDesc(0, &desc)) || desc.Format != FMT_DXT5;
        if (!_CopySurface(source, atlasTexture, info.image.MipLevels, *x, *y, cw, ch, notDxt5, atlas,
                          m_nExtraReduction))
            return false;
        // The cell is recorded in atlas texels; _MergeBuffer turns it into texture-coordinate
        // offsets.
        info.x = *x, info.y = *y, info.w = cw, info.h = ch;
        info.placed = 1;
        const MoString& name = info.sub->GetTextureName(QelSubMesh::kDiffuse);
        // Other unplaced infos with the same texture name and size share this cell and are marked
        // duplicate, so _MergeExtraTex copies their maps only once.
        for (QelMergeSubMeshInfo& other : m_Infos) {
            if (&other == &info || other.atlas != atlas || other.placed || !other.sub) continue;
            if (other.image.Width / q != cw || other.image.Height / q != ch) continue;
            if (other.sub->GetTextureName(QelSubMesh::kDiffuse) != name) continue;
            other.x = *x, other.y = *y, other.w = cw, other.h = ch;
            other.placed = 1;
            other.duplicate = 1;
        }
        // The position moves on only after a copy, so each cell holds one texture.
        _StartTexPos(x, y, cw, ch, atlas);
        *placed = int32_t(i);
        return true;
    }
    // Inside a split, finding nothing is not an error; the caller then tries the next shape.
    if (!maySplit) return true;
    const uint16_t unit = uint16_t(64 / q);
    // Only a cell larger than the unit on both sides is split. Example: a 256 cell with no 256x256
    // texture left tries 128x256 (when its full height lies within rect), then 256x128 (when its
    // width does). After that it tries a quarter 128x128 cell with rect halved, which may split
    // again.
    if (cw > unit && ch > unit) {
        if (*y + ch <= rect->bottom) {
            if (!_CopyTexture(atlasTexture, atlas, x, y, uint16_t(cw / 2), ch, false, placed, rect)) return false;
            if (*placed >= 0) return true;
        }
        if (*x + cw <= rect->right) {
            if (!_CopyTexture(atlasTexture, atlas, x, y, cw, uint16_t(ch / 2), false, placed, rect)) return false;
            if (*placed >= 0) return true;
        }
        // rect halves toward its top-left corner, so the recursive split stays inside that
        // quarter.
        rect->right = rect->left + (rect->right - rect->left) / 2;
        rect->bottom = rect->top + (rect->bottom - rect->top) / 2;
        return _CopyTexture(atlasTexture, atlas, x, y, uint16_t(cw / 2), uint16_t(ch / 2), true, placed, rect);
    }
    // At unit size with nothing to place, the position still moves on, so the next pass tries a
    // new cell and the loop can end.
    _StartTexPos(x, y, cw, ch, atlas);
    return true;
}

// Moves the position past a w x h cell, walking square cells through 2x2 groups in Z order. With w
// 128 and diffuse width 512, starting at (0, 0), it visits (128, 0), (0, 128), (128, 128), (256,
// 0), (384, 0), (256, 128) and (384, 128), then wraps to (0, 256).
void QelMergeMeshEntity::_StartTexPos(uint16_t* x, uint16_t* y, uint16_t w, uint16_t h, uint16_t atlas) {
    const uint32_t p = 1u << (m_nReductionLevel - 1);
    // Sizes are checked at full size; p undoes the reduction, so at reduction level 2 a 64 cell
    // counts as 128.
    const uint32_t fw = w * p, fh = h * p;
    // Only squares of 64..512 and 1:2 or 2:1 shapes with a short side of 64 to 256 move the
    // position. Any other size is logged and leaves the position unchanged.
    const bool square = fw == fh && (fw == 64 || fw == 128 || fw == 256 || fw == 512);
    const bool tall = fh == 2 * fw && (fw == 64 || fw == 128 || fw == 256);
    const bool wide = fw == 2 * fh && (fh == 64 || fh == 128 || fh == 256);
    if (!square && !tall && !wide) {
        QelLogPrintf(u"[QelMergeMeshEntity::_StartTexPos] Size Error width(%d) height(%d)", int32_t(w), int32_t(h));
        return;
    }
    const uint16_t d = m_DiffuseWidth[atlas];
    const bool wasTall = m_bTallCell != 0;
    // The flag records only the step just made. A square cell that follows a tall move to the
    // right steps straight down instead of back to the left.
    m_bTallCell = 0;
    // A cell as wide as the diffuse half fills its row, so the position drops to the next row.
    if (w >= d) {
        *x = 0;
        *y = uint16_t(*y + h);
        return;
    }
    if (square) {
        if ((*x / w) % 2 == 0) {
            *x = uint16_t(*x + w);
        } else if ((*y / h) % 2 == 0) {
            if (wasTall)
                *y = uint16_t(*y + h);
            else
                *x = uint16_t(*x - w), *y = uint16_t(*y + h);
        } else {
            *x = uint16_t(*x + w);
            *y = uint16_t(*y - h);
            if (*x >= d) *x = 0, *y = uint16_t(*y + 2 * h);
        }
        return;
    }
    // A tall cell moves right, wrapping to the next row at the diffuse width.
    if (tall) {
        *x = uint16_t(*x + w);
        if (*x >= d)
            *x = 0, *y = uint16_t(*y + h);
        else
            m_bTallCell = 1;
        return;
    }
    // Wide cells stack in pairs: first down, then right and back up, wrapping two rows down at the
    // diffuse width.
    if ((*y / h) % 2 == 0) {
        *y = uint16_t(*y + h);
    } else {
        *x = uint16_t(*x + w);
        *y = uint16_t(*y - h);
        if (*x >= d) *x = 0, *y = uint16_t(*y + 2 * h);
    }
}

// ---- Copies ----------------------------------------------------------------------------------

namespace {

void LogError(const char16_t* function, int line, const MoString& text) { QelLogWriteError(function, line, text); }

// Formats the result code as a signed integer into a 256-character buffer.
MoString FormatResult(const char16_t* pattern, Result r) {
    char16_t text[256];
    const auto packed = plat::MakeFormatArgs(int32_t(r));
    plat::VFormatW(text, std::size(text), pattern, packed);
    return MoString(text);
}

}  // namespace

// Copies the source into the atlas cell (x, y, w, h) at every atlas mip level, reading source
// levels from skip onward. A DXT5 source whose level skip matches the cell exactly is copied as
// raw 4x4 blocks, and any other case is scaled with a box filter.
bool QelMergeMeshEntity::_CopySurface(BaseTexture* source, Texture* atlasTexture, uint32_t sourceLevels, uint16_t x,
                                      uint16_t y, uint16_t w, uint16_t h, bool notDxt5, uint16_t atlas,
                                      int32_t skip) {
    if (!source) {
        LogLine(u"[QelMergeMeshEntity::_CopySurface] Error lpSrcTex is Null");
        return false;
    }
    // The device lock is held for the whole copy.
    QelDeviceLock deviceLock(__FILE__, __LINE__);
    auto* from = static_cast<Texture*>(source);
    // Every atlas level is written, so the cell appears in each mip.
    const uint32_t levels = m_MipLevels[atlas];
    // Block rows copy exactly the cell's width, so only a source level as wide as the cell at
    // every atlas level goes that way; any other goes through the filtered copy.
    bool blocks = !notDxt5 && skip >= 0;
    // A negative skip (a map smaller than the cell) always takes the filtered copy.
    if (blocks) {
        SurfaceDesc top{};
        blocks = Succeeded(from->GetLevelDesc(uint32_t(skip), &top)) && top.Width == w && top.Height == h &&
                 uint32_t(skip) + levels <= from->GetLevelCount();
    }
    if (blocks) {
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t f = 1u << level;
            // DXT5 stores 16 bytes per 4x4 block, so a 128x64 cell at level 1 copies 8 rows of 256
            // bytes.
            const uint32_t rows = h / (4 * f), rowBytes = (w / (4 * f)) * 16;
            // Levels where the cell is smaller than one block are skipped.
            if (rows == 0 || rowBytes == 0) continue;
            LockedRect src{}, dst{};
            Result r = from->LockRect(level + uint32_t(skip), &src, nullptr, LOCK_READONLY);
            if (Failed(r)) {
                LogError(u"QelLib::QelMergeMeshEntity::_CopySurfaceDXT5Impl", __LINE__,
                         FormatResult(u"[QelMergeMeshEntity::_CopySurfaceDXT5Impl] lpSrcTex LockRect failed (%d)", r));
                return false;
            }
            r = atlasTexture->LockRect(level, &dst, nullptr, 0);
            if (Failed(r)) {
                LogError(u"QelLib::QelMergeMeshEntity::_CopySurfaceDXT5Impl", __LINE__,
                         FormatResult(u"[QelMergeMeshEntity::_CopySurfaceDXT5Impl] lpDstTex LockRect failed (%d)", r));
                // The source is unlocked on this failure too.
                from->UnlockRect(level + uint32_t(skip));
                return false;
            }
            const auto* in = static_cast<const uint8_t*>(src.pBits);
            // The destination offset is y/4 block rows of Pitch bytes plus x/4 blocks of 16 bytes,
            // divided by the level factor. Example at level 0: (256, 128) starts 32 rows down and
            // 1024 bytes in.
            auto* out = static_cast<uint8_t*>(dst.pBits) + (size_t(y) * dst.Pitch / 4 + 4 * size_t(x)) / f;
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(out + size_t(row) * dst.Pitch, in + size_t(row) * src.Pitch, rowBytes);
            atlasTexture->UnlockRect(level);
            from->UnlockRect(level + uint32_t(skip));
        }
        return true;
    }
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t f = 1u << level;
        // The cell in level coordinates: at level 2, a 128x128 cell at (256, 128) becomes (64, 32)
        // to (96, 64).
        const Rect rect{int32_t(x / f), int32_t(y / f), int32_t((x + w) / f), int32_t((y + h) / f)};
        // A cell that shrinks to nothing at this level is skipped.
        if (rect.right <= rect.left || rect.bottom <= rect.top) continue;
        // The source level is the atlas level plus a non-negative skip, clamped to the source's
        // last level. A negative skip reads from level 0, and the filter enlarges it.
        const uint32_t fromLevel =
            std::min<uint32_t>(level + uint32_t(std::max(skip, 0)), std::max<uint32_t>(sourceLevels, 1) - 1);
        Surface* src = nullptr;
        Surface* dst = nullptr;
        Result r = from->GetSurfaceLevel(std::min(fromLevel, from->GetLevelCount() - 1), &src);
        if (Succeeded(r)) r = atlasTexture->GetSurfaceLevel(level, &dst);
        if (Failed(r)) {
            LogError(u"QelLib::QelMergeMeshEntity::_CopySurfaceImpl", __LINE__,
                     FormatResult(u"[QelMergeMeshEntity::_CopySurfaceImpl] Error GetSurfaceLevel (%d)", r));
            SafeRelease(src);
            return false;
        }
        // Loads the whole source surface into the rect, scaling it with a box filter.
        r = plat::d3dx::LoadSurfaceFromSurface(dst, nullptr, &rect, src, nullptr, nullptr, plat::d3dx::FILTER_BOX, 0);
        SafeRelease(src);
        SafeRelease(dst);
        if (Failed(r)) {
            LogError(u"QelLib::QelMergeMeshEntity::_CopySurfaceImpl", __LINE__,
                     FormatResult(u"[QelMergeMeshEntity::_CopySurfaceImpl] Error D3DXLoadSurfaceFromSurface (%d)", r));
            return false;
        }
    }
    return true;
}

// ---- Atlas textures --------------------------------------------------------------------------

namespace {

// The texture name without everything from its last '.'.
MoString BaseName(const QelSubMesh* sub) {
    MoString name = sub ? sub->GetTextureName(QelSubMesh::kDiffuse) : MoString();
    // Examples: body.dds gives body, a.b.dds gives a.b, and a name without a dot stays whole.
    const size_t dot = name.rfind(u'.');
    if (dot != MoString::npos) name.erase(dot);
    return name;
}

// True only for a plain texture whose top level is DXT5.
bool IsDxt5(BaseTexture* texture) {
    SurfaceDesc desc{};
    return texture && texture->GetType() == RTYPE_TEXTURE &&
           Succeeded(static_cast<Texture*>(texture)->GetLevelDesc(0, &desc)) && desc.Format == FMT_DXT5;
}

}  // namespace

// Returns the atlas texture for this atlas. Either a registered atlas is found by name and the
// infos' cells are read from its regions, or a new DXT5 texture is built from the diffuse and
// extra maps and registered with every info's cell as a region.
QelRscHandle<QelMeshTxtr> QelMergeMeshEntity::_MergeTexture(uint16_t atlas) {
    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
    if (m_Infos.empty() || !textures) return {};

    // The half-detail twin of this node registered its atlases under the names of the infos
    // it merged; the longest prefix of ours that is registered is taken over.
    bool reused = false;
    MoString name;
    // Only detail level 1 looks for a twin's atlas.
    if (m_nDetailLevel == 1) {
        // The candidate name lists the base name of each info not yet reused, each followed by
        // '_', in info order.
        MoString candidateName = u"Merge_";
        std::vector<size_t> candidates;
        for (size_t i = 0; i < m_Infos.size(); ++i) {
            if (m_Infos[i].reused) continue;
            candidateName += BaseName(m_Infos[i].sub) + u"_";
            candidates.push_back(i);
        }
        // Walks the infos from the last; each miss cuts the name at the first place that info's
        // part appears. Example: infos A, B and C try Merge_A_B_C_, then Merge_A_B_, then
        // Merge_A_.
        for (size_t k = m_Infos.size(); k-- > 0;) {
            // Atlas 1 looks only after atlas 0 was reused.
            if (atlas == 1 && !m_Reused[0]) break;
            if (m_Infos[k].reused) continue;
            if (textures->FindRsc(candidateName)) {
                for (size_t i : candidates) {
                    // Every info still in the candidate is marked reused and moved to this atlas.
                    m_Infos[i].reused = 1;
                    m_Infos[i].atlas = atlas;
                }
                m_Reused[atlas] = 1;
                reused = true;
                name = candidateName;
                break;
            }
            const size_t cut = candidateName.find(BaseName(m_Infos[k].sub) + u"_");
            if (cut != MoString::npos) candidateName.erase(cut);
            candidates.erase(std::remove(candidates.begin(), candidates.end(), k), candidates.end());
        }
    }
    // Otherwise the name lists the base names of this atlas's infos in info order, so the same
    // parts always give the same name.
    if (!reused) {
        name = u"Merge_";
        for (const QelMergeSubMeshInfo& info : m_Infos)
            if (info.atlas == atlas) name += BaseName(info.sub) + u"_";
    }

    const uint16_t A = m_AtlasWidth[atlas], B = m_AtlasHeight[atlas], levels = m_MipLevels[atlas];
    // An atlas already registered under the name is used instead of being built again.
    if (QelRscHandle<QelMeshTxtr> found = textures->LoadTxtr(name, false)) {
        const uint32_t W = found->GetImageInfo().Width, H = found->GetImageInfo().Height;
        const auto& regions = found->GetRegions();
        // Region i is info i's cell, because every info's region is registered in order when an
        // atlas is built.
        const size_t n = std::min(regions.size(), m_Infos.size());
        if (reused) {
            m_AtlasWidth[atlas] = uint16_t(W);
            m_AtlasHeight[atlas] = uint16_t(H);
        }
        // A found atlas of another size has its regions scaled to ours. A 512x256 atlas with ours
        // at 1024x512 gives factors of 2, so region (64, 32, 64, 64) becomes (128, 64, 128, 128).
        // A reused atlas keeps its own size and regions.
        const bool same = reused || (W == A && H == B) || W == 0 || H == 0;
        const float sx = same ? 1.0f : float(A) / float(W), sy = same ? 1.0f : float(B) / float(H);
        for (size_t i = 0; i < n; ++i) {
            QelMergeSubMeshInfo& info = m_Infos[i];
            info.x = uint16_t(float(regions[i][0]) * sx);
            info.y = uint16_t(float(regions[i][1]) * sy);
            info.w = uint16_t(float(regions[i][2]) * sx);
            info.h = uint16_t(float(regions[i][3]) * sy);
        }
        return found;
    }

    Device* device = QelRender::GetD3DDevice();
    if (!device) return {};
    Texture* atlasTexture = nullptr;
    Texture* shown = nullptr;
    {
        QelAutoLock guard(MergeLock(), __FILE__, __LINE__);
        const bool ex = QelRender::IsD3DEx();
        // On the Ex device the atlas is built in system memory and then copied to a default-pool
        // texture; otherwise it is built in the managed pool.
        if (Failed(device->CreateTexture(A, B, levels, 0, FMT_DXT5, ex ? POOL_SYSTEMMEM : POOL_MANAGED, &atlasTexture,
                                         nullptr))) {
            LogLine(u"[QelMergeMeshEntity::_MergeTexture] Can't create 2048 * 2048 texutre");
            return {};
        }
        if (ex && Failed(device->CreateTexture(A, B, levels, 0, FMT_DXT5, POOL_DEFAULT, &shown, nullptr))) {
            LogLine(u"[QelMergeMeshEntity::_MergeTexture] Can't create 2048 * 2048 texutre (temp)");
            SafeRelease(atlasTexture);
            return {};
        }
        // Diffuse cells are placed first, because the extra maps are positioned from those cells.
        if (!_MergeDiffuseTex(atlasTexture, atlas) || !_MergeExtraTex(atlasTexture, atlas)) {
            SafeRelease(atlasTexture);
            SafeRelease(shown);
            return {};
        }
        if (ex) {
            if (Failed(device->UpdateTexture(atlasTexture, shown))) {
                LogError(u"QelLib::QelMergeMeshEntity::_MergeTexture", __LINE__, u"UpdateTexture Failed");
                SafeRelease(atlasTexture);
                SafeRelease(shown);
                return {};
            }
            SafeRelease(atlasTexture);
            // The default-pool copy replaces the texture that was built.
            atlasTexture = shown;
        }
    }
    auto* txtr = new QelMeshTxtr;
    txtr->SetFromTexture(name, atlasTexture, A, B, levels);
    // Every info gives a region, not only this atlas's, so region i stays info i.
    for (const QelMergeSubMeshInfo& info : m_Infos) txtr->AddRegion(info.x, info.y, info.w, info.h);
    // Registration makes the atlas findable by name through LoadTxtr in later merges.
    return textures->AddTexture(txtr);
}

// Copies each info's specular, reflection and skin maps at half the cell's size into the atlas's
// right half. Specular goes to the upper-left quarter of that half, reflection to the upper-right
// and skin to the lower-left. Duplicates are skipped because their cell was already filled.
bool QelMergeMeshEntity::_MergeExtraTex(Texture* atlasTexture, uint16_t atlas) {
    struct Map {
        QelSubMesh::Slot slot;
        int flag;
    };
    constexpr Map kMaps[] = {{QelSubMesh::kSpecular, 0}, {QelSubMesh::kReflect, 1}, {QelSubMesh::kSkin, 2}};
    const uint32_t A = m_AtlasWidth[atlas], B = m_AtlasHeight[atlas];
    for (QelMergeSubMeshInfo& info : m_Infos) {
        if (info.atlas != atlas || !info.sub || info.duplicate) continue;
        const uint16_t hw = uint16_t(info.w / 2), hh = uint16_t(info.h / 2);
        for (const Map& map : kMaps) {
            QelSubMesh* sub = info.sub;
            // A map that is named but not loaded is loaded through its slot's setter; an unnamed
            // map is skipped.
            if (!sub->HasTexture(map.slot)) {
                const MoString& mapName = sub->GetTextureName(map.slot);
                if (mapName.empty()) continue;
                if (map.slot == QelSubMesh::kSpecular)
                    sub->SetTexS(mapName);
                else if (map.slot == QelSubMesh::kReflect)
                    sub->SetTexR(mapName);
                else
                    sub->SetTexUnEn(mapName);
            }
            QelMeshTxtr* texture = sub->GetTexture(map.slot);
            if (!texture) continue;
            // Records that at least one part has this kind of map.
            m_MapFlags[map.flag] = 1;
            uint16_t x = 0, y = 0;
            if (map.slot == QelSubMesh::kSpecular) {
                // Example: in a 1024x512 atlas with a cell at (256, 128), specular goes to (640,
                // 64), reflection to (896, 64) and skin to (640, 320).
                x = uint16_t(A / 2 + info.x / 2), y = uint16_t(info.y / 2);
            } else if (map.slot == QelSubMesh::kReflect) {
                x = uint16_t(info.x / 2 + uint32_t(0.75f * float(A))), y = uint16_t(info.y / 2);
            } else {
                x = uint16_t(A / 2 + info.x / 2), y = uint16_t(B / 2 + info.y / 2);
            }
            // k is the number of source levels to skip so the map fits half the diffuse cell. A
            // map twice the diffuse width skips 2, an equal one 1, a half-width one 0, and a
            // quarter-width one -1 (enlarged by the filtered copy). Other ratios use 0.
            const uint32_t wd = info.image.Width, wm = texture->GetImageInfo().Width;
            int32_t k = 0;
            if (wm != 0) {
                if (uint64_t(wd) * 2 == wm)
                    k = 2;
                else if (wd == wm)
                    k = 1;
                else
                    for (int32_t s = 1; s <= 6; ++s)
                        if (wd == uint64_t(wm) << s) {
                            k = 1 - s;
                            break;
                        }
            }
            if (QelRender::IsD3DEx() && !texture->ConvertToDynamicTex()) return false;
            texture->Touch();
            BaseTexture* source = QelRender::IsD3DEx() ? texture->GetDynamicTexture() : texture->GetTexture();
            // The extra reduction adds its own levels to the skip.
            if (!_CopySurface(source, atlasTexture, texture->GetImageInfo().MipLevels, x, y, hw, hh, !IsDxt5(source),
                              atlas, k + m_nExtraReduction))
                return false;
        }
    }
    return true;
}

// Builds or finds an atlas of one texture: the named one, or the first info's diffuse when name is
// empty. It is copied unfiltered into the left half of a 2W x H texture whose other bytes are
// 0xFF, and every info's cell becomes the whole texture.
QelRscHandle<QelMeshTxtr> QelMergeMeshEntity::_CreateSimpleTexture(uint16_t atlas, const MoString& name) {
    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
    if (!textures) return {};
    QelRscHandle<QelMeshTxtr> source;
    if (name.empty()) {
        QelSubMesh* sub = m_Infos.empty() ? nullptr : m_Infos.front().sub;
        if (!sub) return {};
        if (!sub->GetTexture(QelSubMesh::kDiffuse)) sub->SetDiffuseTex(sub->GetTextureName(QelSubMesh::kDiffuse));
        source = QelRscHandle<QelMeshTxtr>(sub->GetTexture(QelSubMesh::kDiffuse));
    } else {
        source = textures->LoadTxtr(name, false);
    }
    if (!source) return {};
    const uint16_t W = uint16_t(source->GetImageInfo().Width), H = uint16_t(source->GetImageInfo().Height);
    const MoString simpleName = u"SimpleMerge_" + source->GetName();
    // Every info is moved to this atlas with the whole left half as its cell.
    for (QelMergeSubMeshInfo& info : m_Infos) {
        info.x = 0, info.y = 0, info.w = W, info.h = H;
        info.atlas = atlas;
    }
    m_AtlasWidth[atlas] = uint16_t(2 * W);
    m_DiffuseWidth[atlas] = W;
    m_AtlasHeight[atlas] = H;
    m_HalfHeight[atlas] = uint16_t(H / 2);
    // Mip levels stay zero until the texture is found or made.
    m_MipLevels[atlas] = 0;
    // Registered as SimpleMerge_ plus the source's name, so each source is made once; the level
    // count is taken from the texture found.
    if (QelRscHandle<QelRsc> found = textures->FindRsc(simpleName)) {
        QelRscHandle<QelMeshTxtr> registered(static_cast<QelMeshTxtr*>(found.GetPtr()));
        BaseTexture* made = registered->GetTexture();
        m_MipLevels[atlas] = uint16_t(made ? made->GetLevelCount() : registered->GetImageInfo().MipLevels);
        return registered;
    }

    Device* device = QelRender::GetD3DDevice();
    if (!device) return {};
    const bool ex = QelRender::IsD3DEx();
    Texture* shown = nullptr;
    Texture* work = nullptr;
    // On the Ex device a default-pool texture with generated mips is made first, and the
    // system-memory work texture takes its level count. Otherwise one managed texture generates
    // its own mips.
    if (ex && Failed(device->CreateTexture(2u * W, H, 0, USAGE_AUTOGENMIPMAP, FMT_A8R8G8B8, POOL_DEFAULT, &shown,
                                           nullptr))) {
        LogLine(u"[QelMergeMeshEntity::_CreateSimpleTexture] Can't create texutre (temp)");
        return {};
    }
    if (Failed(device->CreateTexture(2u * W, H, ex ? shown->GetLevelCount() : 0, ex ? 0 : USAGE_AUTOGENMIPMAP,
                                     FMT_A8R8G8B8, ex ? POOL_SYSTEMMEM : POOL_MANAGED, &work, nullptr))) {
        LogLine(u"[QelMergeMeshEntity::_CreateSimpleTexture] Can't create texutre");
        SafeRelease(shown);
        return {};
    }
    m_MipLevels[atlas] = uint16_t(work->GetLevelCount());
    // Releases both textures and returns an empty handle, logging the code when a pattern is
    // given.
    auto fail = [&](const char16_t* pattern, Result r) {
        if (pattern)
            LogError(u"QelLib::QelMergeMeshEntity::_CreateSimpleTexture", __LINE__, FormatResult(pattern, r));
        SafeRelease(work);
        SafeRelease(shown);
        return QelRscHandle<QelMeshTxtr>();
    };
    {
        QelDeviceLock deviceLock(__FILE__, __LINE__);
        LockedRect locked{};
        Result r = work->LockRect(0, &locked, nullptr, 0);
        if (Failed(r)) return fail(u"[QelMergeMeshEntity::_CreateSimpleTexture] lpMergeTex LockRect failed (%d)", r);
        // Level 0 is filled with 0xFF bytes before the copy, so the right half keeps that fill.
        std::memset(locked.pBits, 0xFF, size_t(locked.Pitch) * H);
        work->UnlockRect(0);
        if (ex) source->ConvertToDynamicTex();
        BaseTexture* from = ex ? source->GetDynamicTexture() : source->GetTexture();
        if (!from || from->GetType() != RTYPE_TEXTURE) return fail(nullptr, OK);
        Surface* src = nullptr;
        Surface* dst = nullptr;
        r = static_cast<Texture*>(from)->GetSurfaceLevel(0, &src);
        if (Failed(r)) return fail(u"[QelMergeMeshEntity::_CreateSimpleTexture] failed SRC GetSurfaceLevel (%d)", r);
        r = work->GetSurfaceLevel(0, &dst);
        if (Failed(r)) {
            SafeRelease(src);
            return fail(u"[QelMergeMeshEntity::_CreateSimpleTexture] failed DST GetSurfaceLevel (%d)", r);
        }
        const Rect rect{0, 0, int32_t(W), int32_t(H)};
        // With no filter, the source is copied at its own size into (0, 0, W, H).
        r = plat::d3dx::LoadSurfaceFromSurface(dst, nullptr, &rect, src, nullptr, nullptr, plat::d3dx::FILTER_NONE, 0);
        SafeRelease(src);
        SafeRelease(dst);
        if (Failed(r))
            return fail(u"[QelMergeMeshEntity::_CreateSimpleTexture] Error D3DXLoadSurfaceFromSurface (%d)", r);
    }
    if (ex) {
        if (Failed(device->UpdateTexture(work, shown))) {
            LogError(u"QelLib::QelMergeMeshEntity::_CreateSimpleTexture", __LINE__, u"UpdateTexture Failed");
            return fail(nullptr, OK);
        }
        SafeRelease(work);
        // The default-pool texture becomes the one that is registered.
        work = shown;
        shown = nullptr;
    }
    // Mip levels are generated from level 0 after the copy.
    GenerateMipSubLevels(work);
    auto* txtr = new QelMeshTxtr;
    txtr->SetFromTexture(simpleName, work, uint16_t(2 * W), H, m_MipLevels[atlas]);
    return textures->AddTexture(txtr);
}

// Replaces the diffuse of every merged sub-mesh with a simple atlas built from the named texture
// in atlas 0's slots. Nothing changes when that atlas cannot be made.
void QelMergeMeshEntity::ReplaceSimpleTexture(const MoString& name) {
    const QelRscHandle<QelMeshTxtr> simple = _CreateSimpleTexture(0, name);
    if (!simple) return;
    for (uint16_t i = 0; i < m_nSubMeshCount; ++i)
        if (QelSubMesh* sub = GetSubMesh(i)) sub->SetDiffuseTex(simple->GetName());
}

// ---- The merge -------------------------------------------------------------------------------

bool QelMergeMeshEntity::MergeMesh(uint16_t expected, int32_t level, bool force, bool yield, bool simple) {
    // An owner is required, because its subtree is what gets collected.
    if (!m_pOwner) {
        LogLine(u"[QelMergeMeshEntity::MergeMesh] Error : Invalid Parent Node");
        return false;
    }
    // Reduced texture quality or low memory sets the divisor to 2, which halves the size limits in
    // _MergeDiffuseTex.
    if (QelD3DFunc::IsTextureQualityReduced() || QelD3DFunc::IsLowMemory()) m_nTextureDivisor = 2;
    m_nDetailLevel = level;
    // A merge starts from nothing: products of an earlier one would not match its sub-meshes.
    ReleaseAll();
    m_Infos.clear();
    if (!_CollectSubMeshInfo(m_pOwner)) {
        LogLine(u"[QelSceneNode::MergeMeshEntity] Error : _CollectSubMeshInfo Fail");
        return false;
    }
    // expected, when it is not 0, is the info count the caller requires; any other count refuses
    // the merge.
    if (expected != 0 && expected != uint16_t(m_Infos.size())) {
        // Written as it stands, doubled percent signs included.
        QelLogWrite(MainLogHolder(), u"[QelSceneNode::MergeMeshEntity] Error : 100%% != 50%% SubMeshCount");
        return false;
    }
    SortInfos();
    // simple uses one atlas of one texture. Otherwise there are 1 or 2 atlases, and 0 or 3 refuse
    // the merge.
    const uint16_t atlases = simple ? 1 : _CalcMergeTexSize();
    if (atlases == 0 || atlases > 2) return false;
    // With yield set, the thread yields between the steps of each atlas.
    auto pause = [yield] {
        if (yield) plat::YieldThread();
    };
    // The merged sub-mesh numbering restarts, and each atlas's bone maps and buffers follow on
    // from it.
    m_nSubMeshCount = 0;
    for (uint16_t a = 0; a < atlases; ++a) {
        // Per atlas, the texture's placement fills the cells before _MergeBuffer reads them, and
        // _MergeBone makes the maps whose links _MergeBuffer sets. _AddMergedSubMeshes runs last
        // because it clears the palettes and advances the count the others index by.
        _BuildBonePalettes(a);
        pause();
        const QelRscHandle<QelMeshTxtr> texture = simple ? _CreateSimpleTexture(a, MoString()) : _MergeTexture(a);
        // A handle without a device texture also fails the merge.
        if (!texture || !texture->GetTexture()) return false;
        pause();
        if (!_MergeBone(a)) return false;
        pause();
        if (!_MergeBuffer(a)) return false;
        pause();
        _AddMergedSubMeshes(texture->GetName());
    }
    // Without force, a merge that does not reduce the draw count is refused; for example, 4 parts
    // merged into 4 sub-meshes returns false.
    if (!force && m_nSubMeshCount >= m_Infos.size()) return false;
    SetShaderVector1(0.5f, 0.0f, 0.0f, 1.0f);
    SetShaderVector2(0.0f, 0.0f, 0.5f, 1.0f);
    pause();
    // The source parts are flagged only after a successful merge.
    MarkPartsUpdated();
    return true;
}
