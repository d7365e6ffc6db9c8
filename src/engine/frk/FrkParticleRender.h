#pragma once
// The render paths of the particle emitters: each turns one emitter's live particles into one
// batch in the shared display list (FrkGeomDisplayList) and draws it with fixed-function
// states. Points, diamonds, squares, triangles and a ribbon through the particles; the axes
// come from the orientation table (FrkParticleOrientation), the blend states from
// FrkSetBlendMode. Main thread only: one batch is open at a time.
#include <cstdint>

#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

class FrkGeomDisplayList;
struct PEmitter;
struct Particle;
struct FrkModel;
struct EmitterDef;
class FrkParticleEmitter;
class QelCamera;
class QelFrkNode;

// The three axes of a path: A3 the rotation axis, A2 across the sprite, A1 along it.
struct FrkAxes {
    plat::d3dx::Vector3 a1, a2, a3;
};

// The axes of the orientation table for an emitter definition's flags, with the camera's view
// matrix and the emitter's matrix (16 floats, rows X, Y, Z, translation).
FrkAxes FrkOrientationAxes(uint32_t flags, const plat::d3dx::Matrix& view, const float* emitterMatrix);
// Flag 0x80000: the right-handed look from the particle to the emitter with up (1, 0, 0).
FrkAxes FrkFacingAxes(const float* particlePosition, const float* emitterPosition);
// Flag 0x4000000: along the particle's velocity, across it in the view (F the view's forward).
FrkAxes FrkVelocityAxes(const float* velocity, const plat::d3dx::Matrix& view);
// One colour channel: value x multiplier x 255, truncated and taken modulo 256; NaN and values
// beyond the 32-bit integer range give 0.
// Inline: every drawn particle packs its colour.
inline uint32_t FrkPackChannel(float value) {
    // Truncation keeps every float of [-2^31, 2^31) inside the 32-bit range; NaN fails both
    // comparisons.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return 0;
    return uint32_t(int32_t(value)) & 0xFFu;
}
// The 32-bit ARGB colour of a particle with its definition's multipliers.
inline uint32_t FrkPackColour(const float* c, const float* k) {
    const uint32_t r = FrkPackChannel(c[0] * k[0] * 255.0f);
    const uint32_t g = FrkPackChannel(c[1] * k[1] * 255.0f);
    const uint32_t b = FrkPackChannel(c[2] * k[2] * 255.0f);
    const uint32_t a = FrkPackChannel(c[3] * k[3] * 255.0f);
    return a << 24 | r << 16 | g << 8 | b;
}

// The blend states of a definition's blend mode 0..6; above 6 nothing is set.
void FrkSetBlendMode(int32_t mode);

class FrkParticleRender {
public:
    // What one path writes per particle and how it draws.
    struct Shape {
        uint32_t vertices;
        uint32_t indices;
        uint32_t stride;
        uint32_t fvf;
        bool quadIndices;
        plat::d3d::PrimitiveType primitive;
        uint32_t minIndices;  // the batch is drawn when it has at least these indices
        bool needsOwnerToDraw;
    };

    FrkParticleRender(FrkParticleEmitter* owner, const Shape& shape) : m_pOwner(owner), shape_(shape) {}
    virtual ~FrkParticleRender() = default;
    FrkParticleRender(const FrkParticleRender&) = delete;
    FrkParticleRender& operator=(const FrkParticleRender&) = delete;

    // -1 without an owner or when the particle's vertices would not fit in the display list;
    // 0 without adding when the list cannot be locked; otherwise 0.
    virtual int AddParticle(PEmitter* emitter, Particle* particle);
    // Every particle of the emitter's list in list order, as AddParticle adds each.
    virtual void AddParticles(PEmitter* emitter);
    virtual int SetAxes(const plat::d3dx::Vector3& a1, const plat::d3dx::Vector3& a2, const plat::d3dx::Vector3& a3);
    virtual void Flush();

    const Shape& GetShape() const { return shape_; }
    // The primitive count of the open batch, as the draw uses it.
    uint32_t PrimitiveCount() const;

    FrkParticleEmitter* m_pOwner;
    int32_t m_nBatchStart = -1;
    int32_t m_nBatchVertices = 0;
    int32_t m_nBatchIndices = 0;
    int32_t m_nTriangles = 0;  // the triangle path's count
    plat::d3dx::Vector3 m_A1{0, 1, 0};
    plat::d3dx::Vector3 m_A2{1, 0, 0};
    plat::d3dx::Vector3 m_A3{0, 0, 1};

protected:
    // What the particles of one emitter share while they are added.
    struct Emitting {
        const EmitterDef* def;
        QelFrkNode* node;
        const plat::d3dx::Vector3* nodePosition;  // fetched at the first particle that needs it
    };
    Emitting BeginEmitting(PEmitter* emitter) const;
    // The particle's centre in the world: its position, moved by its owner node's position
    // (the birth position in world-position mode).
    plat::d3dx::Vector3 Centre(Emitting& e, Particle* particle) const;
    // A2 and A1 turned about A3 by the angle (radians).
    void TurnedAxes(float angle, plat::d3dx::Vector3* p, plat::d3dx::Vector3* q);
    // AddParticle with the path's vertex writer; AddParticles runs it for a whole list.
    template <class Write>
    int Put(Emitting& e, FrkGeomDisplayList* list, Particle* particle, Write write);
    template <class Write>
    void PutAll(PEmitter* emitter, Write write);
    // The path's vertices around the centre C with the half axes P and Q.
    virtual void WriteVertices(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                               const plat::d3dx::Vector3& q, uint32_t colour, const float* rect) const = 0;

private:
    Shape shape_;
    // The last turn of the axes, kept until the axes or the angle change.
    bool m_bTurnKept = false;
    float m_fTurnAngle = 0.0f;
    plat::d3dx::Vector3 m_TurnedA1{}, m_TurnedA2{};
};

class FrkDiamondRender : public FrkParticleRender {
public:
    explicit FrkDiamondRender(FrkParticleEmitter* owner);
    void AddParticles(PEmitter* emitter) override;
    static void Write(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                      const plat::d3dx::Vector3& q, uint32_t colour, const float* rect);

protected:
    void WriteVertices(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                       const plat::d3dx::Vector3& q, uint32_t colour, const float* rect) const override {
        Write(out, c, p, q, colour, rect);
    }
};

class FrkSquareRender : public FrkParticleRender {
public:
    explicit FrkSquareRender(FrkParticleEmitter* owner);
    void AddParticles(PEmitter* emitter) override;
    static void Write(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                      const plat::d3dx::Vector3& q, uint32_t colour, const float* rect);

protected:
    void WriteVertices(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                       const plat::d3dx::Vector3& q, uint32_t colour, const float* rect) const override {
        Write(out, c, p, q, colour, rect);
    }
};

class FrkRibbonRender : public FrkParticleRender {
public:
    explicit FrkRibbonRender(FrkParticleEmitter* owner);
    void AddParticles(PEmitter* emitter) override;
    static void Write(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                      const plat::d3dx::Vector3& q, uint32_t colour, const float* rect);

protected:
    void WriteVertices(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                       const plat::d3dx::Vector3& q, uint32_t colour, const float* rect) const override {
        Write(out, c, p, q, colour, rect);
    }
};

class FrkTriangleRender : public FrkParticleRender {
public:
    explicit FrkTriangleRender(FrkParticleEmitter* owner);
    void AddParticles(PEmitter* emitter) override;
    static void Write(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                      const plat::d3dx::Vector3& q, uint32_t colour, const float* rect);

protected:
    void WriteVertices(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                       const plat::d3dx::Vector3& q, uint32_t colour, const float* rect) const override {
        Write(out, c, p, q, colour, rect);
    }
};

class FrkPointRender : public FrkParticleRender {
public:
    explicit FrkPointRender(FrkParticleEmitter* owner);
    void AddParticles(PEmitter* emitter) override;
    static void Write(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                      const plat::d3dx::Vector3& q, uint32_t colour, const float* rect);

protected:
    void WriteVertices(uint8_t* out, const plat::d3dx::Vector3& c, const plat::d3dx::Vector3& p,
                       const plat::d3dx::Vector3& q, uint32_t colour, const float* rect) const override {
        Write(out, c, p, q, colour, rect);
    }
};

// The meshes drawn for the particles of a model frame, one entry per particle, shared by every
// model path (one batch is open at a time). A flushed batch gives its entries back.
struct FrkModelBatch {
    static constexpr int32_t kEntries = 16384;
    struct Entry {
        float centre[3];
        float size;
        FrkModel* model;
    };
    int32_t total = 0;
    int32_t count = 0;
    Entry entries[kEntries];
};
FrkModelBatch* GetFrkModelBatch();
void DestroyFrkModelBatch();

// The path of a model frame: each particle draws the frame's mesh scaled by its size at its
// centre, material by material, alpha blended.
class FrkModelRender : public FrkParticleRender {
public:
    explicit FrkModelRender(FrkParticleEmitter* owner);
    // -1 also for a null emitter or particle and when the model batch is full.
    int AddParticle(PEmitter* emitter, Particle* particle) override;
    int SetAxes(const plat::d3dx::Vector3&, const plat::d3dx::Vector3&, const plat::d3dx::Vector3&) override {
        return 0;
    }
    void Flush() override;
    int32_t m_nEntries = 0;

protected:
    void WriteVertices(uint8_t*, const plat::d3dx::Vector3&, const plat::d3dx::Vector3&, const plat::d3dx::Vector3&,
                       uint32_t, const float*) const override {}
};

// The path for a render kind: 0 diamonds, 1 squares, 2 ribbon, 3 triangles, any other points;
// null when it cannot be allocated.
FrkParticleRender* FrkCreateRender(int32_t renderKind, FrkParticleEmitter* owner);
