/*
 * Owns the particle renderer, big buffer and pool of the effect system, and offers the latest
 * manager as a process-wide instance. Init creates whichever parts are missing and publishes the
 * renderer. Invalidate releases renderer and buffer resources, and Restore rebuilds them. Destroy,
 * which the destructor also runs, withdraws the renderer before freeing the parts. CreateEffect
 * loads a .cfx file into a new user effect.
 */
#include "engine/fx/QelFxManager.h"

#include <atomic>

#include "common/log/QelLog.h"
#include "engine/fx/QelFxParticleBigBuffer.h"
#include "engine/fx/QelFxParticlePool.h"
#include "engine/fx/QelFxParticleRender.h"
#include "engine/fx/QelFxUserController.h"

namespace {
std::atomic<QelFxManager*> g_Instance{nullptr};

// The extension with its dot, as the file-name helpers give it: from the last "." after
// the last path separator.
MoString Extension(const MoString& name) {
    // A dot before the last separator belongs to a directory: "fx.d/name" gives nothing, while
    // "a/b.cfx" gives ".cfx".
    const size_t slash = name.find_last_of(u"\\/");
    const size_t dot = name.find_last_of(u'.');
    if (dot == MoString::npos || (slash != MoString::npos && dot < slash)) return {};
    return name.substr(dot);
}
}  // namespace

QelFxManager::QelFxManager() { g_Instance.store(this); }

QelFxManager::~QelFxManager() {
    Destroy();
    QelFxManager* self = this;
    // The instance is cleared only if it still points at this manager, so a newer manager stays
    // published.
    g_Instance.compare_exchange_strong(self, nullptr);
}

QelFxManager* QelFxManager::GetInstance() { return g_Instance.load(); }

bool QelFxManager::Init() {
    QelLogPrintf(u"[QelFxManager::Init]");
    if (!m_pParticleRender) {
        m_pParticleRender = std::make_unique<QelFxParticleRender>();
        QelFxParticleRenderer::Publish(m_pParticleRender.get());
    }
    if (!m_pParticleBigBuffer) m_pParticleBigBuffer = std::make_unique<QelFxParticleBigBuffer>();
    if (!m_pParticlePool) m_pParticlePool = std::make_unique<QelFxParticlePool>();
    // On failure the created parts stay in place; Destroy frees them.
    if (!m_pParticleBigBuffer->Init()) {
        QelLogPrintf(u"[QelFxManager::Init] Fx Ray failed Init");
        return false;
    }
    return true;
}

void QelFxManager::Invalidate() {
    if (m_pParticleRender) m_pParticleRender->Release();
    if (m_pParticleBigBuffer) m_pParticleBigBuffer->Invalidate();
}

bool QelFxManager::Restore() {
    if (m_pParticleRender) m_pParticleRender->Restore();
    // The result depends only on the big buffer; the renderer's restore is not checked.
    return m_pParticleBigBuffer && m_pParticleBigBuffer->Restore();
}

void QelFxManager::Destroy() {
    QelLogPrintf(u"[QelFxManager::Destroy]");
    Invalidate();
    if (m_pParticleRender) QelFxParticleRenderer::Withdraw(m_pParticleRender.get());
    m_pParticleRender.reset();
    m_pParticleBigBuffer.reset();
    m_pParticlePool.reset();
}

void QelFxManager::DeleteEffect(QelFxOneEffect* effect) {
    if (!effect) return;
    effect->Release();
    delete effect;
}

QelFxUserController* QelFxManager::CreateEffect(const MoString& fileName) {
    if (Extension(fileName) != u".cfx") return nullptr;
    auto* effect = new QelFxUserController;
    // A failed load goes through DeleteEffect, so the effect is released before it is deleted.
    if (!effect->LoadFX(fileName, nullptr)) {
        DeleteEffect(effect);
        return nullptr;
    }
    effect->RenameRootNode();
    return effect;
}
