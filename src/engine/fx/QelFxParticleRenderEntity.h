#pragma once
// The particle render entity (type 15): every emitter owns one. Each rendered frame the
// emitter empties it, hands it the frame's settings and lets it turn every live particle into
// a textured quad in view space (a camera-facing, vertically constrained or flat quad; ground
// particles lie on the terrain, with an index list). The render queue's particle pass reads
// its getters to sort and skip it, and Apply hands the batch to the particle renderer.
//
// The getters stay virtual so that the queue's tests can give their own answers.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "engine/fx/QelFxParticleVertex.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelVecMath.h"

class QelCamera;
class QelDecal;
class QelFxTxtr;
struct QelFxParticleDrawState;
struct QelFxParticle;

class QelFxParticleRenderEntity : public QelEntity {
public:
    using Matrix = plat::d3dx::Matrix;
    using Quaternion = plat::d3dx::Quaternion;
    static constexpr int32_t kType = 15;
    static constexpr uint32_t kInitialVertices = 64;
    static constexpr uint32_t kMaxIndices = 0x6000;
    // The particle renderer's vertex buffer holds this many: a frame builds no more.
    static constexpr uint32_t kMaxVertices = 0x4000;
    // Degrees to radians as the particles have always turned (two units in the last place
    // below the nearest single-precision value).
    static constexpr float kDegToRad = 0.017453288659453392f;
    // A ground quad whose edge is longer than this is not laid on the terrain as a decal.
    static constexpr float kMaxDecalEdge = 150.0f;
    // A height range above this under a ground quad makes it a decal.
    static constexpr float kFlatRange = 2.0f;

    explicit QelFxParticleRenderEntity(const MoString& name = u"FxParticleRenderEntity");
    ~QelFxParticleRenderEntity() override;
    int32_t GetType() const override { return kType; }
    void Apply(uintptr_t pass) override;

    // ---- The render queue's view ----
    virtual uint32_t GetVertexCount() const { return m_nVertexCount; }
    // 1 with a texture, 0 without (the pass skips it).
    virtual uint32_t GetCellCount() const { return m_pTexture ? 1 : 0; }
    // 0: drawn before the renderer's flush (batched quads); 1: after it (an index list).
    virtual uint8_t GetBlendKind() const { return m_bIndexed; }
    // Orders by texture; 0 without one.
    virtual uint32_t GetTextureId() const { return uint32_t(reinterpret_cast<uintptr_t>(m_pTexture)); }
    virtual void GetSortKeys(uint32_t keys[4]) const {
        keys[0] = m_nSrcBlend;
        keys[1] = m_nDestBlend;
        keys[2] = m_nColorOp;
        keys[3] = m_nAlphaOp;
    }

    // ---- Building ----
    // A new vertex at the end, or null at the vertex limit.
    QelFxParticleVertex* AddVertex();
    // Four new vertices at the end, or null when they would pass the vertex limit.
    QelFxParticleVertex* AddQuad();
    // Appends source[i] + base; nothing when the list would pass 24576 entries.
    void AddIndices(uint32_t n, const uint16_t* source, uint32_t base);
    void BuildParticle(const QelFxParticleDrawState& s, QelCamera* camera);
    // BuildParticle of each particle's draw state, in order.
    void BuildParticles(const std::vector<QelFxParticle*>& particles, QelCamera* camera);
    // The quad (world-space corners) projected on the terrain as a decal mesh; false when it
    // cannot be.
    bool BuildGroundDecal(const plat::d3dx::Vector3 corners[4], uint32_t colour, float worldY, QelCamera* camera);
    // Empties the batch for a new frame (the index list and the arrays stay allocated).
    void ResetBatch() {
        m_nVertexCount = 0;
        m_nIndexCount = 0;
    }

    const QelFxParticleVertex* GetVertices() const { return m_Vertices.data(); }
    uint32_t GetVertexCapacity() const { return uint32_t(m_Vertices.size()); }
    const uint16_t* GetIndices() const { return m_pIndices.get(); }
    uint32_t GetIndexCount() const { return m_nIndexCount; }

    // ---- The emitter's settings of the frame ----
    uint32_t m_nSrcBlend = 0;
    uint32_t m_nDestBlend = 0;
    uint32_t m_nColorOp = 0;
    uint32_t m_nAlphaOp = 0;
    QelFxTxtr* m_pTexture = nullptr;
    QelFxTxtr* m_pTexture2 = nullptr;
    uint8_t m_bIndexed = 0;
    uint8_t m_bReserved1 = 1;
    uint8_t m_bModeA = 0;
    uint8_t m_bUseParticleRotation = 0;
    uint8_t m_bReserved2 = 0;
    uint8_t m_bModeB = 0;
    uint8_t m_bAlignToVelocity = 0;
    uint8_t m_bKeepVelocity = 0;
    uint8_t m_bNoCameraFacing = 0;
    uint8_t m_bUseControllerRotation = 0;
    Quaternion m_ControllerRotation{0, 0, 0, 1};
    Vector3 m_Scale{0, 0, 0};

    void SetBounds(const QelAABB& box) { m_BoundBox = box; }

private:
    QelFxParticleVertex* AddUprightQuad(const QelFxParticleDrawState& s, bool wholeWhenWide);
    void BuildBillboard(const QelFxParticleDrawState& s, QelCamera* camera);
    void BuildConstrained(const QelFxParticleDrawState& s, QelCamera* camera);
    void BuildFlat(const QelFxParticleDrawState& s, QelCamera* camera);
    // Steps 4 and 5 of every mode: the quad just added through M into view space, or (indexed)
    // into world space and onto the ground first.
    void Finish(QelFxParticleVertex* quad, const Matrix& m, const QelFxParticleDrawState& s, QelCamera* camera);
    void PlaceOnGround(QelFxParticleVertex* quad, const QelFxParticleDrawState& s, QelCamera* camera);
    // The camera-facing turn of a view (its inverse without the translation), and the same
    // after the identity, made once for a view and kept while the view stays bit for bit the
    // same: every billboard of a frame shares them.
    struct Facing {
        bool valid = false;
        Matrix view, turn, identityThenTurn;
    };
    const Facing& FacingOf(const Matrix& view);

    std::unique_ptr<uint16_t[]> m_pIndices;
    uint32_t m_nIndexCount = 0;
    std::vector<QelFxParticleVertex> m_Vertices;
    uint32_t m_nVertexCount = 0;
    std::unique_ptr<QelDecal> m_pDecal;
    Facing m_Facing;
    QelThreadLock m_Lock;
};
