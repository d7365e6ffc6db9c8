#pragma once
// The river geometry a terrain patch stores: the first kind (river water, with two settings)
// and the second kind (lava). Each reads its own chunks from the patch file's walk until its
// end chunk: a vertex count and per vertex a position and two texture coordinates (28-byte
// vertices), an index count and the 16-bit indices. Counts are checked against the bytes
// left before anything is allocated; a count that cannot fit ends the block's read.
#include <cstdint>
#include <vector>

class ChunkReader;
class ChunkWriter;
namespace plat::d3d {
class VertexBuffer;
class IndexBuffer;
}

struct QelRiverVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float tex1[2] = {0.0f, 0.0f};
    float tex2[2] = {0.0f, 0.0f};
};
static_assert(sizeof(QelRiverVertex) == 28);

class QelRiverMesh {
public:
    static constexpr uint32_t kStartTag = 0x3040;
    static constexpr uint32_t kEndTag = 0x3041;

    // Position and two texture coordinates.
    static constexpr uint32_t kVertexFormat = 0x002 | 0x200;
    static constexpr uint32_t kStride = 28;

    QelRiverMesh() = default;
    virtual ~QelRiverMesh();
    QelRiverMesh(const QelRiverMesh&) = delete;
    QelRiverMesh& operator=(const QelRiverMesh&) = delete;

    // Both buffers released and the created flag cleared; the vertices and indices stay, so
    // the buffers can be made again after a device reset.
    virtual void ReleaseDeviceObjects();
    // Both buffers made anew and filled (write-only, in the default pool under the 9Ex driver
    // model, else managed); nothing without a vertex or with fewer than two indices, or with
    // an index past the vertices (one line). False when nothing was made.
    virtual bool CreateDeviceObjects();
    // The indexed triangle list, when created.
    virtual void Draw();
    // The block with its settings (the first kind), the vertices and the indices; nothing
    // without a vertex or with fewer than two indices.
    virtual void Save(ChunkWriter& out) const;
    // Reads chunks from the walk's cursor until the end chunk (or the end of the data).
    // False when a chunk size of 1 to 7 stopped it (the file is refused).
    virtual bool Load(ChunkReader& walk);

    uint8_t m_bCreated = 0;
    uint32_t m_nSetting1 = 1;
    uint32_t m_nSetting2 = 2;
    std::vector<uint16_t> m_Indices;
    std::vector<QelRiverVertex> m_Vertices;

protected:
    // The end chunk of the kind, and whether it reads the two settings.
    QelRiverMesh(uint32_t endTag, bool settings) : endTag_(endTag), settings_(settings) {}
    // The start chunk of the kind.
    uint32_t StartTag() const { return endTag_ - 1; }

private:
    uint32_t endTag_ = kEndTag;
    bool settings_ = true;
    plat::d3d::VertexBuffer* vb_ = nullptr;
    plat::d3d::IndexBuffer* ib_ = nullptr;
};

class QelRiverMesh2 : public QelRiverMesh {
public:
    static constexpr uint32_t kStartTag = 0x3050;
    static constexpr uint32_t kEndTag = 0x3051;

    QelRiverMesh2() : QelRiverMesh(kEndTag, false) {}
};
