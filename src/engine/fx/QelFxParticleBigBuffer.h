#pragma once
// The batch that draws beams (and, in its point-sprite mode, single points): the effect code
// writes each quad's four vertices and six indices during the frame into a vertex batch and
// an index batch, which cut them into groups small enough for their 512-byte Direct3D
// buffers; Render uploads and draws the closed groups in key order and empties both batches.
//
// It also holds the ray being built (start, end, half width, colour, u at both ends), which
// AddRay turns into one camera-facing quad in view space.
#include <cstdint>

#include "engine/fx/QelFxParticleVertex.h"
#include "platform/render/D3DXMath.h"

class QelBigIBuffer;
class QelBigVBuffer;
class QelBaseTxtr;
class QelCamera;

class QelFxParticleBigBuffer {
public:
    using Vector3 = plat::d3dx::Vector3;

    static constexpr uint32_t kQuadVertexBytes = 4 * sizeof(QelFxParticleVertex);  // 96
    static constexpr uint32_t kQuadIndexBytes = 6 * sizeof(uint16_t);              // 12

    // The process-wide quad of the ray builder that the constructor fills: v 0 on corners 0
    // and 1, v 1 on corners 2 and 3; the index pattern 3, 0, 1, 3, 1, 2.
    struct QuadTemplate {
        QelFxParticleVertex vertices[4];
        uint16_t indices[6] = {};
    };
    static const QuadTemplate& GetQuadTemplate();

    QelFxParticleBigBuffer();
    // Deletes the vertex batch, then the index batch.
    virtual ~QelFxParticleBigBuffer();
    QelFxParticleBigBuffer(const QelFxParticleBigBuffer&) = delete;
    QelFxParticleBigBuffer& operator=(const QelFxParticleBigBuffer&) = delete;

    // Creates both batches, clears ready and restores the vertex then the index batch's
    // Direct3D buffer: ready and true only when both succeed.
    bool Init();

    // Draws the closed groups in key order and empties both batches. While not ready it only
    // tries to get ready, and the staged quads stay for the next render.
    virtual void Render();
    // The staged vertices as point sprites of size 0.08, with identity world and view.
    void RenderPointSprites();

    // Appends one quad's four vertices, closing the open group first when they would not
    // fit. Answers the quad's first vertex counted from its group's first vertex (each group
    // is drawn from the start of the device buffer), which is what AddQuadIndices' indices
    // add to the pattern; -1 when the quad was dropped (the buffers cannot be made).
    int32_t AddQuad(const QelFxParticleVertex vertices[4]);
    // Appends the six indices of the last quad to the index batch (no space check: the
    // vertex batch decides where groups end). Dropped while not ready.
    void AddQuadIndices(const uint16_t indices[6]);
    // Closes the open group of both batches under the index batch's current key.
    void CloseGroup();
    // Appends the quad of the ray held in the ray fields, turned about its axis to face the
    // camera and written in the camera's view space.
    void AddRay(QelCamera* camera);

    // Both batches emptied (each when present).
    void Reset();
    // Gives up both Direct3D buffers (when present) and clears ready.
    void Invalidate();
    // Clears ready, restores the vertex then the index batch; ready and true when both do.
    bool Restore();

    // The settings of the next render, which the effect code sets before it adds quads.
    void SetBlend(uint32_t source, uint32_t destination) {
        m_nSrcBlend = source;
        m_nDestBlend = destination;
    }
    void SetOperations(uint32_t colour, uint32_t alpha) {
        m_nColorOp = colour;
        m_nAlphaOp = alpha;
    }
    void SetVertexFormat(uint32_t fvf) { m_nFVF = fvf; }
    void SetTexture(QelBaseTxtr* texture) { m_pTexture0 = texture; }
    void SetTexturesGiven(bool given) { m_bTexturesGiven = given ? 1 : 0; }
    // No effect code sets these two: the second texture and the point-sprite mode.
    void SetSecondTexture(QelBaseTxtr* texture, bool use) {
        m_pTexture1 = texture;
        m_bSecondTexture = use ? 1 : 0;
    }
    void SetPointSprites(bool on) { m_bPointSprites = on ? 1 : 0; }

    // The ray that AddRay builds next.
    void SetRay(const Vector3& start, const Vector3& end, float halfWidth, const float color[4], float uStart,
                float uEnd);

    bool IsReady() const { return m_bReady != 0; }
    bool AreTexturesGiven() const { return m_bTexturesGiven != 0; }
    bool UsesSecondTexture() const { return m_bSecondTexture != 0; }
    uint32_t GetSrcBlend() const { return m_nSrcBlend; }
    uint32_t GetDestBlend() const { return m_nDestBlend; }
    uint32_t GetColorOp() const { return m_nColorOp; }
    uint32_t GetAlphaOp() const { return m_nAlphaOp; }
    uint32_t GetVertexFormat() const { return m_nFVF; }
    QelBaseTxtr* GetTexture() const { return m_pTexture0; }
    QelBigVBuffer* GetVertexBatch() const { return m_pVertices; }
    QelBigIBuffer* GetIndexBatch() const { return m_pIndices; }
    const Vector3& GetRayStart() const { return m_RayStart; }
    const Vector3& GetRayEnd() const { return m_RayEnd; }
    float GetRayHalfWidth() const { return m_fRayHalfWidth; }
    const float* GetRayColor() const { return m_RayColor; }
    float GetRayUStart() const { return m_fRayUStart; }
    float GetRayUEnd() const { return m_fRayUEnd; }

private:
    // While not ready: restore the vertex batch and, when that works, the index batch.
    void GetReady();
    // Texture 0 (and texture 1 when asked) bound, only while the textures are given.
    void BindTextures();
    // fn (vertex group, index group) for every index group, in key order, that has a vertex
    // group of its key.
    template <class Fn>
    void ForEachGroup(Fn&& fn);
    // Both batches emptied and the texture flags cleared after a render.
    void EndFrame();

    uint8_t m_bReady = 0;
    uint8_t m_bSecondTexture = 0;
    uint8_t m_bPointSprites = 0;
    QelBigVBuffer* m_pVertices = nullptr;
    QelBigIBuffer* m_pIndices = nullptr;
    uint8_t m_bTexturesGiven = 1;
    uint32_t m_nSrcBlend = 2;   // ONE
    uint32_t m_nDestBlend = 2;  // ONE
    uint32_t m_nColorOp = 4;    // MODULATE
    uint32_t m_nAlphaOp = 4;    // MODULATE
    uint32_t m_nFVF = 0;
    QelBaseTxtr* m_pTexture0 = nullptr;
    QelBaseTxtr* m_pTexture1 = nullptr;

    Vector3 m_RayStart{0.0f, 0.0f, 0.0f};
    Vector3 m_RayEnd{0.0f, 0.0f, 0.0f};
    float m_fRayHalfWidth = 1.0f;
    float m_RayColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_fRayUStart = 0.0f;
    float m_fRayUEnd = 1.0f;
};
