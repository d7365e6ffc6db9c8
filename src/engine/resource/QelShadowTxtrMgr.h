#pragma once
// The shadow render targets by key. They live in the default pool: a device loss deletes
// them and remembers their keys, the restore makes them again.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelShadowTxtr.h"

class QelShadowTxtrMgr {
public:
    static constexpr size_t kInitialSavedKeys = 128;
    static constexpr size_t kSavedKeysSpare = 50;

    QelShadowTxtrMgr();
    ~QelShadowTxtrMgr();
    QelShadowTxtrMgr(const QelShadowTxtrMgr&) = delete;
    QelShadowTxtrMgr& operator=(const QelShadowTxtrMgr&) = delete;
    static QelShadowTxtrMgr* GetInstance();

    // The key's shadow texture, made on first use (and its texture again when it has none).
    QelShadowTxtr* GetTexture(uint32_t key);
    // Device loss: remembers the keys in key order and deletes every shadow texture.
    void ReleaseDeviceObjects();
    // Device restore: a shadow texture for every remembered key.
    void RestoreDeviceObjects();
    void DeleteAll();

    size_t GetCount() const { return textures_.size(); }
    size_t GetSavedKeyCapacity() const { return savedKeys_.size(); }
    size_t GetSavedKeyCount() const { return savedCount_; }

private:
    std::map<uint32_t, std::unique_ptr<QelShadowTxtr>> textures_;
    std::vector<uint32_t> savedKeys_;
    size_t savedCount_ = 0;
    QelThreadLock lock_;
};
