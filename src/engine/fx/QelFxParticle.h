#pragma once
// One particle: a small drawable entity (type 15) that its emitter attaches to the emitter's
// node by name, with its own controllers cloned from the emitter's templates at birth. The
// controllers write its draw state; the emitter ages it, removes it when its life rule says
// so and has the render entity turn the draw state into a quad.
#include "engine/fx/QelFxControllerPool.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelVecMath.h"

class QelFxParticleEmitter;

// The drawable state: 33 floats, written by the controllers and read by the quad builder.
struct QelFxParticleDrawState {
    float age = 0.0f;
    float size[2] = {10.0f, 10.0f};
    float roll = 0.0f;
    float alpha = 1.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QelFxVec3 localPosition{0, 0, 0};
    QelFxVec3 worldPosition{0, 0, 0};
    QelFxVec3 axis{0, 1, 0};
    QelFxVec3 velocity{0, 1, 0};
    float texRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    QelFxQuat particleRotation{0, 0, 0, 1};
    QelFxQuat extraRotation{0, 0, 0, 1};
};
static_assert(sizeof(QelFxParticleDrawState) == 33 * sizeof(float));

struct QelFxParticle : public QelEntity {
    static constexpr int32_t kType = 15;
    enum State : int32_t { kPlaying = 0, kStopped = 1, kPaused = 2, kDead = 4 };

    QelFxParticle() = default;
    explicit QelFxParticle(const MoString& name) : QelEntity(name) {}
    // Controllers go first out of the way: they point into the fields below.
    ~QelFxParticle() override { m_Controllers.Clear(); }
    int32_t GetType() const override { return kType; }
    // The render entity draws the particles of an emitter.
    void Apply(uintptr_t) override {}

    // The play state of this particle and its controllers alone.
    void Start();
    void Stop();
    void Pause();
    // One step of dt thirtieths of a second: the controllers, the age, the life rule and the
    // world position. 1 without an emitter, 64 when a controller stops its owner, 32 when the
    // particle died, else 16.
    uint32_t Update(float dt);

    QelFxControllerPool m_Controllers;
    int32_t m_nState = 1;
    QelFxParticleEmitter* m_pEmitter = nullptr;
    QelFxVec3 m_BirthOrigin{0, 0, 0};
    uint8_t m_bWorldAnchored = 0;
    uint8_t m_bImmortal = 0;
    float m_fLife = 150.0f;
    float m_Size[2] = {10.0f, 10.0f};
    QelFxVec3 m_InitialVector{0, 0, 0};
    float m_StartColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QelFxVec3 m_Direction{0, 0, 0};
    float m_fVerticalAccel = 0.0f;
    float m_fSpeed = 0.0f;
    QelFxQuat m_ControllerRotation{0, 0, 0, 1};
    QelFxParticleDrawState m_Draw;
};

// A frame walks thousands of particles, each with its controllers, scattered over the heap in
// the order of the emitter's entity list; waiting for each from memory in turn was most of
// the frame. These ask the processor for what a particle's update and its quad read, a few
// particles ahead of their use.
inline void QelFxPrefetchParticle(const QelFxParticle* p) {
    const char* at = reinterpret_cast<const char*>(p);
    for (size_t line = 0; line < sizeof(QelFxParticle); line += 64) __builtin_prefetch(at + line);
}

// Its controllers (the particle itself asked for before: their list is read from it).
inline void QelFxPrefetchParticleControllers(const QelFxParticle* p) {
    for (const auto& c : p->m_Controllers.Controllers()) {
        const char* at = reinterpret_cast<const char*>(c.get());
        for (size_t line = 0; line < 256; line += 64) __builtin_prefetch(at + line);
    }
}

inline void QelFxPrefetchDrawState(const QelFxParticle* p) {
    const char* at = reinterpret_cast<const char*>(&p->m_Draw);
    for (size_t line = 0; line < sizeof(QelFxParticleDrawState); line += 64) __builtin_prefetch(at + line);
    __builtin_prefetch(at + sizeof(QelFxParticleDrawState) - 1);
}
