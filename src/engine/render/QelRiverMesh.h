#pragma once
// The river geometry a terrain patch stores: the first kind (river water, with two settings)
// and the second kind (lava). Each reads its own chunks from the patch file's walk until its
// end chunk: a vertex count and per vertex a position and two texture coordinates (28-byte
// vertices), an index count and the 16-bit indices. Counts are checked against the bytes
// left before anything is allocated; a count that cannot fit ends the block's read.
#include <cstdint>
#include <vector>

class ChunkReader;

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

    QelRiverMesh() = default;
    virtual ~QelRiverMesh() = default;
    QelRiverMesh(const QelRiverMesh&) = delete;
    QelRiverMesh& operator=(const QelRiverMesh&) = delete;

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

private:
    uint32_t endTag_ = kEndTag;
    bool settings_ = true;
};

class QelRiverMesh2 : public QelRiverMesh {
public:
    static constexpr uint32_t kStartTag = 0x3050;
    static constexpr uint32_t kEndTag = 0x3051;

    QelRiverMesh2() : QelRiverMesh(kEndTag, false) {}
};
