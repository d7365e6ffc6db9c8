/*
 * Keeps one shadow texture per key in a key-ordered map and creates each one on first lookup.
 * ReleaseDeviceObjects copies the keys into savedKeys_ and empties the map. RestoreDeviceObjects
 * then recreates each saved key through GetTexture, so the two must run in that order around a
 * device reset. DeleteAll drops the textures and the saved keys together.
 */
#include "engine/resource/QelShadowTxtrMgr.h"

#include "common/log/QelLog.h"
#include "engine/core/QelSingletonPointer.h"

QelShadowTxtrMgr::QelShadowTxtrMgr() : savedKeys_(kInitialSavedKeys) {
    QelSingletonPointer<QelShadowTxtrMgr>::Publish(this);
}

QelShadowTxtrMgr::~QelShadowTxtrMgr() {
    DeleteAll();
    QelSingletonPointer<QelShadowTxtrMgr>::Withdraw(this);
}

QelShadowTxtrMgr* QelShadowTxtrMgr::GetInstance() { return QelSingletonPointer<QelShadowTxtrMgr>::Get(); }

QelShadowTxtr* QelShadowTxtrMgr::GetTexture(uint32_t key) {
    std::unique_ptr<QelShadowTxtr>& slot = textures_[key];
    if (!slot) {
        slot = std::make_unique<QelShadowTxtr>();
        slot->Create(key);
    } else if (!slot->GetTexture()) {
        slot->Create(key);
    }
    return slot.get();
}

void QelShadowTxtrMgr::ReleaseDeviceObjects() {
    savedCount_ = textures_.size();
    // The array only grows, with spare room for the next resets.
    if (savedKeys_.size() < savedCount_) savedKeys_.assign(savedCount_ + kSavedKeysSpare, 0);
    size_t i = 0;
    for (const auto& [key, texture] : textures_) savedKeys_[i++] = key;
    textures_.clear();
}

void QelShadowTxtrMgr::RestoreDeviceObjects() {
    for (size_t i = 0; i < savedCount_ && i < savedKeys_.size(); ++i) GetTexture(savedKeys_[i]);
}

void QelShadowTxtrMgr::DeleteAll() {
    QelLogPrintf(u"[QelShadowTxtrMgr::DeleteAll]");
    textures_.clear();
    savedKeys_.clear();
    savedKeys_.shrink_to_fit();
    savedCount_ = 0;
}
