/*
 * Gives the bodies of the render queue's test types. The vertex buffers and index parts hold real
 * device buffers when given a device. The mesh entities answer the queue from public fields. The
 * cell containers draw their records and note Render on the device's call list, and the particles
 * log their names. A TestMesh owns its sub-meshes, and each sub-mesh points back to it. When the
 * mesh's type equals kType, a sub-mesh whose known flag is clear gets no vertex buffer and no bone
 * palette.
 */
#include "rqtool/RqDoubles.h"

#include <algorithm>

#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/text/Unicode.h"

namespace rqtool {

using namespace plat::d3d;

TestVertexBuffer::TestVertexBuffer(Device* device, uint16_t count, uint32_t vertexStride)
    : stride(vertexStride), vertices(count) {
    // Without a device, buffer stays null and only the counted fields answer. The byte size is
    // count times stride: 3 vertices of 32 bytes give 96.
    if (device) device->CreateVertexBuffer(uint32_t(count) * vertexStride, USAGE_WRITEONLY, 0, POOL_MANAGED, &buffer, nullptr);
}

TestVertexBuffer::~TestVertexBuffer() { SafeRelease(buffer); }

TestPart::TestPart(Device* device, uint16_t triangles) {
    m_nPrimitiveCount = triangles;
    if (!device) return;
    // Two bytes per 16-bit index and three indices per triangle, so 4 triangles take 24 bytes.
    device->CreateIndexBuffer(uint32_t(triangles) * 3 * 2, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &m_pIndexBuffer,
                              nullptr);
    // Every triangle names vertices 0, 1 and 2, so any buffer of three vertices serves.
    void* data = nullptr;
    // A failed create or lock leaves the indices unwritten; the part still reports its primitive
    // count.
    if (m_pIndexBuffer && Succeeded(m_pIndexBuffer->Lock(0, 0, &data, 0))) {
        auto* indices = static_cast<uint16_t*>(data);
        // i % 3 yields 0, 1, 2, 0, 1, 2, and so on.
        for (uint32_t i = 0; i < uint32_t(triangles) * 3; ++i) indices[i] = uint16_t(i % 3);
        m_pIndexBuffer->Unlock();
    }
}

TestPart::~TestPart() { SafeRelease(m_pIndexBuffer); }

QelMeshEntity* TestSubMesh::GetEntity() const { return owner; }

// type belongs to TestMeshFields, so it is set in the body rather than in the initializer list.
TestMesh::TestMesh(int32_t meshType, const MoString& name) : QelMergeMeshEntity(name) { type = meshType; }

TestSubMesh& TestMesh::AddSubMesh(uint8_t linkGroup) {
    // Each sub-mesh lives on the heap, so the returned reference stays valid when later calls grow
    // the vector.
    subs.push_back(std::make_unique<TestSubMesh>());
    TestSubMesh& sub = *subs.back();
    sub.owner = this;
    sub.linkGroup = linkGroup;
    return sub;
}

QelVertexBuffer* TestMesh::GetVertexBuffer(const QelSubMesh& sub) const {
    const TestSubMesh& s = Of(sub);
    if (type == kType && !s.known) return nullptr;
    // The sub-mesh's own buffer comes first, then the entity's; either may be null.
    return s.buffer ? s.buffer : buffer;
}

bool TestMesh::FillBonePalette(Matrix* palette, uint32_t capacity, const QelSubMesh& sub) {
    if (type == kType && !Of(sub).known) return false;
    // At most capacity matrices are written, each an identity: 40 bones into a 32-slot palette
    // fill 32.
    const uint32_t n = std::min<uint32_t>(boneCount, capacity);
    for (uint32_t i = 0; i < n; ++i) plat::d3dx::MatrixIdentity(&palette[i]);
    return true;
}

void TestMesh::GetWorldMatrix(Matrix* out, const QelSubMesh& sub) {
    // The sub-mesh is not consulted: the owning node's world matrix if there is one, identity
    // otherwise.
    if (QelSceneNode* node = GetOwner())
        *out = node->GetWorldMatrix();
    else
        plat::d3dx::MatrixIdentity(out);
}

void TestMesh::GetMeshColour(float out[4]) const { std::copy(meshColour, meshColour + 4, out); }
void TestMesh::GetSkinColour(float out[3]) const { std::copy(skinColour, skinColour + 3, out); }
void TestMesh::GetHairColour(float out[3]) const { std::copy(hairColour, hairColour + 3, out); }

void TestMesh::Apply(uintptr_t) {
    ++applies;
    // applies is counted even without a device; the name is converted to UTF-8 for the call list.
    if (device) device->Record("entity " + plat::Utf16ToUtf8Lossy(GetName()) + " Apply");
}

// Erase-remove drops every occurrence of the item, not just the first.
void TestContainer::RemoveItem(QelRenderMeshItem* item) { items.erase(std::remove(items.begin(), items.end(), item), items.end()); }

int32_t TestContainer::Render(QelCamera* camera, int32_t clearAfter, int32_t reserved) {
    Device* device = QelRender::GetD3DDevice();
    // With no device or no records, nothing is recorded and 0 draws are reported.
    if (!device || items.empty()) return 0;
    device->Record("container " + name_ + " Render(" + std::to_string(clearAfter) + ", " + std::to_string(reserved) +
                   ")");
    int32_t draws = 0;
    for (QelRenderMeshItem* item : items) {
        const QelVertexBuffer* vb = VertexBufferOf(*item);
        const QelMaterialInfo* part = item->subMesh ? item->subMesh->GetMaterial() : nullptr;
        // Records lacking a vertex buffer or a material are skipped and not counted as draws.
        if (!vb || !part) continue;
        // The effect path prepares the cell constants before binding its stream, and also sets
        // culling after the indices.
        if (effect_) {
            PrepareCellConstants(item, clearAfter);
            BindFxVertexStream(device, *vb);
        } else {
            BindVertexStream(device, *vb);
        }
        BindIndices(device, *part);
        if (effect_) SetFxCull(device, *part);
        // The range covers every vertex of the buffer, and the part gives the triangle count: 3
        // vertices and 1 triangle draw once.
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, vb->GetVertexCount(), 0, part->m_nPrimitiveCount);
        ++draws;
    }
    // Records are dropped after drawing only when clearAfter is nonzero.
    if (clearAfter) Clear();
    return draws;
}

void TestParticle::Apply(uintptr_t) {
    if (log) log->push_back(plat::Utf16ToUtf8Lossy(GetName()));
}

void InstallTestContainers(QelShaderRenderQueue& queue) {
    // Each link group and container pair gets a solid, a bump and an fxgpu container named like
    // "solid 1.0"; only the fxgpu ones take the effect path.
    for (int l = 0; l < QelShaderRenderQueue::kLinkGroups; ++l)
        for (int c = 0; c < QelContainerRenderGroup::kContainers; ++c) {
            const std::string at = std::to_string(l) + "." + std::to_string(c);
            queue.GetSolidGroup(l).SetContainer(c, std::make_unique<TestContainer>("solid " + at));
            queue.GetBumpGroup(l).SetContainer(c, std::make_unique<TestContainer>("bump " + at));
            queue.GetFxGpuGroup(l).SetContainer(c, std::make_unique<TestContainer>("fxgpu " + at, true));
        }
}

}  // namespace rqtool
