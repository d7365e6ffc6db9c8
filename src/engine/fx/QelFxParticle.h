#pragma once
// One particle as its controllers see it: the fields they read and write and its own
// controller list. Birth, ageing and drawing belong to the emitter.
#include "engine/fx/QelFxControllerPool.h"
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

struct QelFxParticle {
    // Controllers go first out of the way: they point into the fields below.
    ~QelFxParticle() { m_Controllers.Clear(); }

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
