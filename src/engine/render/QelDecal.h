#pragma once
// A decal: a textured patch laid onto the ground (spell markers, ground effects, foot marks,
// the blob shadow under a node). Its geometry is clipped out of the terrain triangles under
// it against a box round its centre and kept in fixed arrays (1024 vertices, 3072 indices),
// so that building and drawing allocate nothing; it is drawn from them in one indexed call
// and fades out over its lifetime.
//
// The terrain scene manager decides where a decal goes (which patches it covers); this class
// does the clipping, the texture and the drawing. Two variants: the plain decal and the foot
// mark, which picks its texture from a set by kind and side and fades at 0.8 of the plain
// alpha until its texture is set. Decals of either variant come from a free-list pool of
// their own (QelDecalPool) or from the heap, and go back where they came from.
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelFxTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "platform/render/D3DXMath.h"

namespace plat::d3dx {
class Effect;
}

class QelDecalPoolBase;

class QelDecal {
public:
    using Vector3 = plat::d3dx::Vector3;

    static constexpr uint32_t kMaxVertices = 1024;
    static constexpr uint32_t kMaxIndices = 3072;
    // A polygon that would take the vertex count past this is refused.
    static constexpr uint32_t kVertexLimit = 1023;
    // The draw vertices float this far above the ground.
    static constexpr float kLift = 0.3f;
    // A clipped triangle has at most this many corners (3 + one per plane).
    static constexpr uint32_t kMaxClipPoints = 9;

    struct DrawVertex {
        float x, y, z, u, v;
    };
    static_assert(sizeof(DrawVertex) == 20);
    // The value pair written with each clipped vertex.
    struct Pair {
        float a, b;
    };

    QelDecal() { Clear(); }
    virtual ~QelDecal();
    QelDecal(const QelDecal&) = delete;
    QelDecal& operator=(const QelDecal&) = delete;

    // ---- The variant's operations ----
    // Adds the frame's seconds to the age; false once the age passed the lifetime, else the
    // alpha follows the age.
    virtual bool Update(float seconds);
    // Fixed-function drawing: the texture on stage 0, the alpha in the texture factor.
    virtual void Draw();
    // Through the effect: "texSrc0" is the texture and "fForceAlpha" the alpha.
    virtual void DrawShader(plat::d3dx::Effect* effect);

    // ---- Geometry ----
    // Empties the record: centre, normal, planes, counts, source positions, pairs and the
    // draw arrays all become zero.
    void Clear();
    // The box round the centre: side axis S, normal N, width along S, height along N x S,
    // depth along N on both sides; the radius is half the diagonal. Counts start at 0.
    void Setup(const Vector3& side, const Vector3& normal, float width, float height, const Vector3& centre,
               float depth);
    // One clipping step against a plane (a point P is inside when plane.xyz . P + w >= 0);
    // the output count. Unchanged when no point is outside.
    static uint32_t ClipPolygon(const Vector3* in, const Pair* inPairs, const float plane[4], uint32_t count,
                                Vector3* out, Pair* outPairs);
    // Clips the polygon against the right, left, far, near, above and below planes in turn;
    // the final count, 0 when nothing is left.
    uint32_t ClipToBox(Vector3* points, Pair* pairs, uint32_t count) const;
    // Appends a clipped polygon as a fan; false (nothing added) when the vertex count would
    // pass 1023.
    bool AddPolygon(uint32_t count, const Vector3* points, const Pair* pairs);
    // The terrain triangles of a square of a vertex grid (size x size cells from the first row
    // and column, rows of rowLength vertices of vertexBytes each, the position first) that face
    // the normal and lie near the centre, clipped and added; false once the arrays are full.
    bool ProjectOnGrid(uint32_t firstRow, uint32_t rowLength, const Vector3& centre, uint32_t firstColumn,
                       uint32_t size, const void* vertices, uint32_t vertexBytes);
    // A flat quad (an object's surface), turned to the normal, then its draw vertices.
    void SetupFlat(const Vector3& side, const Vector3& centre, float width, float height, const Vector3& normal);
    // The draw arrays from the geometry: lifted 0.3, u and v along the side and second axes.
    void BuildDrawVertices(float uOffset, float vOffset, float uScale, float vScale);

    // ---- Texture and life ----
    // Loads the texture through the effect texture manager, keeps the lifetime and starts the
    // age at 0.
    bool SetTexture(const MoString& name, float lifetime);
    // The draw call alone, without state changes ("Invalid Device" without a device).
    void DrawPlain();
    bool IsAlive() const { return m_fElapsed <= m_fLifetime; }

    float GetAlpha() const { return m_fAlpha; }
    float GetElapsed() const { return m_fElapsed; }
    float GetLifetime() const { return m_fLifetime; }
    QelFxTxtr* GetTexture() const { return m_spTexture.GetPtr(); }
    // The pool the decal came from; null for a heap decal.
    QelDecalPoolBase* GetPool() const { return m_pPool; }
    // Back to its pool, or deleted.
    static void Release(QelDecal* decal);

    float centre[3];
    float normal[3];
    // Right, left, far, near, below, above: normal x, y, z and distance.
    float planes[6][4];
    uint32_t vertexCount;
    uint32_t triangleCount;
    float positions[kMaxVertices][3];
    float pairs[kMaxVertices][2];
    DrawVertex drawVertices[kMaxVertices];
    uint16_t drawIndices[kMaxIndices];
    float width = 0, height = 0, radius = 0;
    float sideAxis[3] = {};
    float secondAxis[3] = {};

protected:
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    // The draw call of both draws.
    void DrawTriangles();

    float m_fLifetime = 0.0f;
    float m_fElapsed = 0.0f;
    float m_fAlpha = 1.0f;
    QelRscHandle<QelFxTxtr> m_spTexture;

private:
    friend class QelDecalPoolBase;
    QelDecalPoolBase* m_pPool = nullptr;
};

// The foot mark: its texture from a set by kind and side, and a fade factor.
class QelFootMark : public QelDecal {
public:
    static constexpr float kStartFade = 0.8f;
    static constexpr float kFootMarkLifetime = 5.0f;

    bool Update(float seconds) override;
    // The name cut at its last "." and, by kind (and the terrain flag), "1.dds" to "4.dds"
    // appended; false for a name without ".". Lifetime 5 seconds, fade factor 1.0.
    bool SetFootMarkTexture(const Vector3& side, const MoString& baseName, const Vector3& direction, bool terrain,
                            int32_t kind, int32_t foot);
    // The file a set and a kind load, empty for a name without ".".
    static MoString FootMarkFileName(const MoString& baseName, bool terrain, int32_t kind);

    float GetFadeFactor() const { return m_fFade; }
    int32_t GetKind() const { return m_nKind; }
    int32_t GetSide() const { return m_nSide; }

private:
    float m_fFade = kStartFade;
    int32_t m_nKind = 0;
    int32_t m_nSide = 0;
    float m_vSide[3] = {};
    float m_vDirection[3] = {};
    uint8_t m_Reserved[16] = {};
};

// A free-list pool of decal blocks of one variant, grown a chunk at a time and never
// shrunk. Blocks come and go under its lock.
class QelDecalPoolBase {
public:
    QelDecalPoolBase(size_t blockBytes, uint32_t blocksPerChunk);
    virtual ~QelDecalPoolBase();
    QelDecalPoolBase(const QelDecalPoolBase&) = delete;
    QelDecalPoolBase& operator=(const QelDecalPoolBase&) = delete;

    uint32_t GetInUse() const { return m_nInUse; }
    uint32_t GetChunkCount() const { return uint32_t(m_Chunks.size()); }
    // Growth beyond this many chunks fails as an allocation would (0: no limit).
    void SetChunkLimit(uint32_t chunks) { m_nChunkLimit = chunks; }
    // Destroys the decal and puts its block back.
    void Return(QelDecal* decal);

protected:
    // A free block, null when the pool cannot grow.
    void* TakeBlock();
    void Adopt(QelDecal* decal) { decal->m_pPool = this; }

private:
    bool Grow();

    size_t m_nBlockBytes;
    uint32_t m_nBlocksPerChunk;
    uint32_t m_nChunkLimit = 0;
    std::vector<std::unique_ptr<unsigned char[]>> m_Chunks;
    void* m_pFree = nullptr;
    uint32_t m_nInUse = 0;
    QelThreadLock m_Lock;
};

template <class T>
class QelDecalPool : public QelDecalPoolBase {
public:
    explicit QelDecalPool(uint32_t blocksPerChunk) : QelDecalPoolBase(sizeof(T), blocksPerChunk) {}
    // A new decal in a pool block, null when the pool cannot grow.
    T* Create() {
        void* block = TakeBlock();
        if (!block) return nullptr;
        T* decal = new (block) T;
        Adopt(decal);
        return decal;
    }
};
