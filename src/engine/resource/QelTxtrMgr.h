#pragma once
// The base of the texture managers: one more operation after the eight of a resource
// manager, a lock of the manager's own for its device passes, and the passes that the
// default-pool family shares.
#include <cstdint>
#include <functional>

#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelBaseTxtr.h"
#include "engine/resource/QelRscMgr.h"

class QelTxtrMgr : public QelRscMgr {
public:
    // The ninth operation: nothing in any texture manager.
    virtual void SetTextureOption(uint32_t option) {}
    QelThreadLock& OwnLock() { return ownLock_; }

protected:
    // Device loss: while the render device keeps textures in the default pool of a device
    // that is not 9Ex, every texture gives up its Direct3D texture (its loaded flag stays).
    // Under the device lock, the manager's own lock and the map lock, in that order.
    void ReleaseDeviceTextures();
    // Device restore: `restore` for every loaded texture that has no Direct3D texture, that
    // is exactly those given up at the loss. Under the same locks.
    void RestoreDeviceTextures(const std::function<void(QelBaseTxtr&)>& restore);

private:
    QelThreadLock ownLock_;
};
