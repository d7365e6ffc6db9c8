#pragma once
// The effect manager's particle renderer, as the render queue's particle pass drives it:
// Begin sets its states and answers whether it is ready, Flush draws the quads batched so far
// with the current blend states, End restores the states. The effect manager publishes its
// renderer while it exists; without one the particle pass draws nothing.
#include "engine/core/QelSingletonPointer.h"

class QelFxParticleRenderer {
public:
    virtual ~QelFxParticleRenderer() = default;
    virtual bool Begin() = 0;
    virtual void Flush() = 0;
    virtual void End() = 0;

    static QelFxParticleRenderer* GetInstance() { return QelSingletonPointer<QelFxParticleRenderer>::Get(); }
    static void Publish(QelFxParticleRenderer* renderer) { QelSingletonPointer<QelFxParticleRenderer>::Publish(renderer); }
    static void Withdraw(QelFxParticleRenderer* renderer) { QelSingletonPointer<QelFxParticleRenderer>::Withdraw(renderer); }
};
