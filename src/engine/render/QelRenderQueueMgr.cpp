/*
 * Publishes the registry as the singleton for its lifetime and makes queues lazily, choosing the
 * kind from the mesh manager's skinning mode on the first request.
 */
#include "engine/render/QelRenderQueueMgr.h"

#include <new>

#include "engine/core/QelSingletonPointer.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/render/QelSimpleRenderQueue.h"
#include "engine/resource/QelMeshMgr.h"

QelRenderQueueMgr::QelRenderQueueMgr() { QelSingletonPointer<QelRenderQueueMgr>::Publish(this); }

QelRenderQueueMgr::~QelRenderQueueMgr() {
    // The queues are destroyed before the pointer is withdrawn, so GetInstance still finds the
    // registry while they go.
    for (auto& [id, queue] : m_Queues) queue.reset();
    m_Queues.clear();
    QelSingletonPointer<QelRenderQueueMgr>::Withdraw(this);
}

QelRenderQueueMgr* QelRenderQueueMgr::GetInstance() { return QelSingletonPointer<QelRenderQueueMgr>::Get(); }

QelRenderQueue* QelRenderQueueMgr::GetRenderQueue(uint32_t id) {
    // operator[] inserts an empty slot for a new id. If allocation fails the slot stays null, and
    // the next request tries again.
    std::unique_ptr<QelRenderQueue>& slot = m_Queues[id];
    if (slot) return slot.get();
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    const int32_t mode = meshes ? meshes->GetSkinningMode() : 0;
    if (mode == 1)
        slot.reset(new (std::nothrow) QelShaderRenderQueue);
    else
        slot.reset(new (std::nothrow) QelSimpleRenderQueue);
    return slot.get();
}
