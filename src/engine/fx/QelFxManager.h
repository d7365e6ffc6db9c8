#pragma once
// The one object through which the client gets effects: it turns a ".cfx" file name into a
// ready effect object and takes its place in the render device's start-up, device-loss and
// restore steps. It owns the three shared particle helpers: the particle render object
// (published as the render queue's particle renderer while it exists), the big buffer that
// draws beams, and the particle pool.
#include <memory>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"

class QelFxParticleBigBuffer;
class QelFxParticlePool;
class QelFxParticleRender;
class QelFxUserController;
class QelFxOneEffect;

class QelFxManager {
public:
    QelFxManager();
    virtual ~QelFxManager();
    QelFxManager(const QelFxManager&) = delete;
    QelFxManager& operator=(const QelFxManager&) = delete;

    static QelFxManager* GetInstance();

    // Creates the particle render object, the big buffer and the pool, in that order, and
    // gets the big buffer ready; false (with "[QelFxManager::Init] Fx Ray failed Init") when
    // it cannot be, the three helpers staying.
    bool Init();
    // Before a device reset: the Direct3D objects of the render object and the big buffer go.
    void Invalidate();
    // After a device reset: the render object's buffers, then the big buffer's; the answer
    // is the big buffer's.
    bool Restore();
    // Invalidates, withdraws the renderer and deletes the three helpers in their order.
    void Destroy();
    // A new effect loaded from the file, or null: only the exact extension ".cfx" is
    // accepted, anything else without touching the file system. The caller releases and
    // deletes it.
    QelFxUserController* CreateEffect(const MoString& fileName);
    // Clears the effect (its Release) and deletes it through its virtual destructor.
    static void DeleteEffect(QelFxOneEffect* effect);

    // Null before Init and after Destroy.
    QelFxParticleRender* GetParticleRender() const { return m_pParticleRender.get(); }
    QelFxParticlePool* GetParticlePool() const { return m_pParticlePool.get(); }
    QelFxParticleBigBuffer* GetParticleBigBuffer() const { return m_pParticleBigBuffer.get(); }

private:
    std::unique_ptr<QelFxParticleRender> m_pParticleRender;
    std::unique_ptr<QelFxParticlePool> m_pParticlePool;
    std::unique_ptr<QelFxParticleBigBuffer> m_pParticleBigBuffer;
    QelThreadLock m_Lock;
};
