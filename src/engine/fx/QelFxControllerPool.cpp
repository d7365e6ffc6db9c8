/*
 * Owns an effect node's controllers as unique pointers, in creation order. Update runs them all,
 * lookups return the first match in that order, and CloneInto copies them for another owner. The
 * factory builds the eight particle controller kinds by number and appends them. Clear, also run
 * by the destructor, drops the owner pointer and deletes every controller.
 */
#include "engine/fx/QelFxControllerPool.h"

#include "engine/fx/QelFxParticleController.h"

using namespace qelmath;

uint32_t QelFxControllerPool::Update(float elapsed) {
    uint32_t result = QelFxIController::kRunning;
    // Indexes, not iterators: a timing action may add to the list while it runs.
    for (size_t i = m_Controllers.size(); i-- > 0;) {
        // A controller appended during the loop sits past i and does not run this pass. If the
        // list shrank, indices past its end are skipped.
        if (i >= m_Controllers.size()) continue;
        result |= m_Controllers[i]->Update(elapsed);
    }
    return result;
}

// Returns the earliest-created match, or null.
QelFxIController* QelFxControllerPool::FindByKind(int32_t kind) const {
    for (const auto& c : m_Controllers)
        if (c->m_nKind == kind) return c.get();
    return nullptr;
}

QelFxIController* QelFxControllerPool::FindByName(const MoString& name) const {
    for (const auto& c : m_Controllers)
        if (c->m_strName == name) return c.get();
    return nullptr;
}

void QelFxControllerPool::CollectByKind(int32_t kind, std::vector<QelFxIController*>& out) const {
    for (const auto& c : m_Controllers)
        if (c->m_nKind == kind) out.push_back(c.get());
}

// Appends to other without clearing it. A controller whose Clone returns null is left out.
void QelFxControllerPool::CloneInto(QelFxControllerPool& other, QelFxSceneNode* newOwner) const {
    for (const auto& c : m_Controllers)
        if (QelFxIController* copy = c->Clone(newOwner)) other.Append(copy);
}

// The kind number alone selects the cast. NewParticleController creates that kind only as a
// QelFxMoveParticleController.
void QelFxControllerPool::SetMoveParameters(const Quaternion& rotation) {
    for (const auto& c : m_Controllers)
        if (c->m_nKind == QelFxIController::kKindMoveParticle)
            static_cast<QelFxMoveParticleController*>(c.get())->m_FrameRotation = rotation;
}

void QelFxControllerPool::Clear() {
    m_pPoolOwner = nullptr;
    m_Controllers.clear();
}

QelFxIController* QelFxControllerPool::NewParticleController(int32_t kind) {
    switch (kind) {
    case QelFxIController::kKindMoveParticle: return new QelFxMoveParticleController;
    case QelFxIController::kKindParticleKeyPos: return new QelFxParticleKeyPosController;
    case QelFxIController::kKindAlpha: return new QelFxAlphaController;
    case QelFxIController::kKindColor: return new QelFxColorController;
    case QelFxIController::kKindSize: return new QelFxSizeController;
    case QelFxIController::kKindRotate: return new QelFxRotateController;
    case QelFxIController::kKindTexture: return new QelFxTextureController;
    case QelFxIController::kKindAxis: return new QelFxAxisController;
    default: return nullptr;
    }
}

// The pool takes ownership. The returned pointer stays valid until the pool is cleared or
// destroyed.
QelFxIController* QelFxControllerPool::CreateParticleController(int32_t kind, const MoString& name) {
    QelFxIController* c = NewParticleController(kind);
    if (!c) return nullptr;
    c->m_strName = name;
    Append(c);
    return c;
}
