/*
 * Holds a river's mesh as vertex and index arrays read from and written to tagged chunks, and
 * uploads them into a vertex and an index buffer on the device. Load fills the arrays, and
 * CreateDeviceObjects frees any earlier buffers, checks the arrays and uploads them. Draw issues
 * one indexed triangle list only after a successful upload, and Save writes the chunks in the
 * nesting Load expects.
 */
#include "engine/render/QelRiverMesh.h"

#include <algorithm>
#include <cstring>

#include "common/file/Chunk.h"
#include "common/log/QelLog.h"
#include "engine/render/QelRender.h"
#include "engine/terrain/QelTerrainRead.h"
#include "platform/render/Device.h"

using qelterrain::ReadField;

namespace {
// The least a vertex takes in the file: its three chunks with their payloads.
constexpr size_t kMinVertexBytes = 3 * 8 + 12 + 8 + 8;
}  // namespace

// Returns false only when a skipped chunk has a bad size. The end tag, the end of the data, a
// count too large for the bytes left and a chunk past the end all stop with true, keeping whatever
// was read.
bool QelRiverMesh::Load(ChunkReader& walk) {
    ByteReader& c = walk.Content();
    size_t vertex = 0;
    MoChunkHeader h;
    while (walk.NextHeader(h)) {
        if (h.tag == endTag_) return true;
        switch (h.tag) {
            case 0x3048:
                // Settings chunks are read only when this mesh carries settings; otherwise they
                // fall through and are skipped like unknown chunks.
                if (settings_) {
                    ReadField(c, m_nSetting1);
                    continue;
                }
                break;
            case 0x3049:
                if (settings_) {
                    ReadField(c, m_nSetting2);
                    continue;
                }
                break;
            case 0x3042: {
                uint32_t count = 0;
                ReadField(c, count);
                // A count larger than the remaining bytes could hold ends the load before
                // allocating: with 520 bytes left and at least 52 per vertex, any count above 10
                // stops here.
                if (count > c.Remaining() / kMinVertexBytes) return true;
                m_Vertices.assign(count, QelRiverVertex{});
                vertex = 0;
                // The chunk is not skipped, because the vertex chunks written inside it follow as
                // headers of their own.
                continue;
            }
            case 0x3043:
                // Each vertex's three chunks fill the slot at the cursor, and the third moves the
                // cursor on, so their order matters. Chunks beyond the declared count are ignored.
                if (vertex < m_Vertices.size()) ReadField(c, m_Vertices[vertex].position);
                continue;
            case 0x3044:
                if (vertex < m_Vertices.size()) ReadField(c, m_Vertices[vertex].tex1);
                continue;
            case 0x3045:
                if (vertex < m_Vertices.size()) ReadField(c, m_Vertices[vertex].tex2);
                ++vertex;
                continue;
            case 0x3046: {
                uint32_t count = 0;
                ReadField(c, count);
                // At two bytes per index, a count that the rest of the data cannot hold stops the
                // load.
                if (count > c.Remaining() / 2) return true;
                m_Indices.assign(count, 0);
                continue;
            }
            case 0x3047:
                // Reads as many indices as the last count chunk declared; with no count chunk
                // before it, the vector is empty and nothing is read.
                for (uint16_t& index : m_Indices) ReadField(c, index);
                continue;
            default: break;
        }
        // Every chunk not consumed above is skipped by its size.
        switch (qelterrain::SkipChunk(walk, h)) {
            case qelterrain::Skip::kDone: break;
            case qelterrain::Skip::kBadSize: return false;
            case qelterrain::Skip::kPastEnd: return true;
        }
    }
    return true;
}

QelRiverMesh::~QelRiverMesh() { ReleaseDeviceObjects(); }

// Can be called repeatedly; the destructor and each upload start here.
void QelRiverMesh::ReleaseDeviceObjects() {
    plat::d3d::SafeRelease(vb_);
    plat::d3d::SafeRelease(ib_);
    m_bCreated = 0;
}

bool QelRiverMesh::CreateDeviceObjects() {
    using namespace plat::d3d;
    ReleaseDeviceObjects();
    // No vertices, or fewer than two indices, leaves no buffers, and Draw then does nothing.
    if (m_Vertices.empty() || m_Indices.size() < 2) return false;
    // The indices come from a patch file: one past the vertices would draw past the buffer.
    if (*std::max_element(m_Indices.begin(), m_Indices.end()) >= m_Vertices.size()) {
        QelLogPrintf(u"The river mesh has an index past its %d vertices", int32_t(m_Vertices.size()));
        return false;
    }
    const QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    if (!device) return false;
    // WDDM systems get a default-pool buffer, others a managed one.
    const Pool pool = render && render->IsWddm() ? POOL_DEFAULT : POOL_MANAGED;
    const uint32_t vertexBytes = uint32_t(m_Vertices.size() * sizeof(QelRiverVertex));
    void* data = nullptr;
    // A failure to create, lock or map either buffer frees both, so m_bCreated is never left set
    // with one missing.
    if (Failed(device->CreateVertexBuffer(vertexBytes, USAGE_WRITEONLY, kVertexFormat, pool, &vb_, nullptr)) || !vb_ ||
        Failed(vb_->Lock(0, 0, &data, 0)) || !data) {
        QelLogPrintf(u"The river creates the VertexBuffer error");
        ReleaseDeviceObjects();
        return false;
    }
    std::memcpy(data, m_Vertices.data(), vertexBytes);
    vb_->Unlock();
    const uint32_t indexBytes = uint32_t(m_Indices.size() * sizeof(uint16_t));
    data = nullptr;
    if (Failed(device->CreateIndexBuffer(indexBytes, USAGE_WRITEONLY, FMT_INDEX16, pool, &ib_, nullptr)) || !ib_ ||
        Failed(ib_->Lock(0, 0, &data, 0)) || !data) {
        QelLogPrintf(u"The river creates the index buffer error");
        ReleaseDeviceObjects();
        return false;
    }
    std::memcpy(data, m_Indices.data(), indexBytes);
    ib_->Unlock();
    m_bCreated = 1;
    return true;
}

void QelRiverMesh::Draw() {
    using namespace plat::d3d;
    Device* device = QelRender::GetD3DDevice();
    if (!m_bCreated || !device) return;
    device->SetFVF(kVertexFormat);
    device->SetStreamSource(0, vb_, 0, kStride);
    device->SetIndices(ib_);
    // The triangle count is the index count divided by three, dropping any remainder: 9 or 10
    // indices draw 3 triangles.
    device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, uint32_t(m_Vertices.size()), 0,
                                 uint32_t(m_Indices.size() / 3));
}

void QelRiverMesh::Save(ChunkWriter& out) const {
    // A mesh that CreateDeviceObjects would refuse is not written at all.
    if (m_Vertices.empty() || m_Indices.size() < 2) return;
    ByteWriter& w = out.Out();
    out.Begin(StartTag());
    if (settings_) {
        out.U32Chunk(0x3048, m_nSetting1);
        out.U32Chunk(0x3049, m_nSetting2);
    }
    // The vertex count and all vertex chunks sit inside one chunk, as Load reads the count and
    // then walks into the nested chunks.
    out.Begin(0x3042);
    w.U32(uint32_t(m_Vertices.size()));
    for (const QelRiverVertex& v : m_Vertices) {
        out.Begin(0x3043);
        for (float f : v.position) w.F32(f);
        out.End();
        out.Begin(0x3044);
        for (float f : v.tex1) w.F32(f);
        out.End();
        out.Begin(0x3045);
        for (float f : v.tex2) w.F32(f);
        out.End();
    }
    out.End();
    // The index count goes in its own chunk before the indices, because Load needs it to size the
    // array.
    out.U32Chunk(0x3046, uint32_t(m_Indices.size()));
    out.Begin(0x3047);
    for (uint16_t i : m_Indices) w.U16(i);
    out.End();
    // An empty end-tag chunk, which stops Load, then the start chunk is closed around everything.
    out.Begin(endTag_);
    out.End();
    out.End();
}
