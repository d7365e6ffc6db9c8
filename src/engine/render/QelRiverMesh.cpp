#include "engine/render/QelRiverMesh.h"

#include "common/file/Chunk.h"
#include "engine/terrain/QelTerrainRead.h"

using qelterrain::ReadField;

namespace {
// The least a vertex takes in the file: its three chunks with their payloads.
constexpr size_t kMinVertexBytes = 3 * 8 + 12 + 8 + 8;
}  // namespace

bool QelRiverMesh::Load(ChunkReader& walk) {
    ByteReader& c = walk.Content();
    size_t vertex = 0;
    MoChunkHeader h;
    while (walk.NextHeader(h)) {
        if (h.tag == endTag_) return true;
        switch (h.tag) {
            case 0x3048:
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
                if (count > c.Remaining() / kMinVertexBytes) return true;
                m_Vertices.assign(count, QelRiverVertex{});
                vertex = 0;
                continue;
            }
            case 0x3043:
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
                if (count > c.Remaining() / 2) return true;
                m_Indices.assign(count, 0);
                continue;
            }
            case 0x3047:
                for (uint16_t& index : m_Indices) ReadField(c, index);
                continue;
            default: break;
        }
        switch (qelterrain::SkipChunk(walk, h)) {
            case qelterrain::Skip::kDone: break;
            case qelterrain::Skip::kBadSize: return false;
            case qelterrain::Skip::kPastEnd: return true;
        }
    }
    return true;
}
