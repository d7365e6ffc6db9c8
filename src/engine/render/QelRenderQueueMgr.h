#pragma once
// The registry of render queues, one per process, created and deleted by the engine root.
// It hands out a queue per 32-bit id, making it on the first request: the simple queue when
// the mesh manager skins on the processor (skinning mode 0), the shader queue otherwise
// (mode 1). It owns the queues and deletes them in id order with itself. The world asks for
// queue 0, each render-to-texture target for its own id. Main thread only.
#include <cstdint>
#include <map>
#include <memory>

#include "engine/render/QelRenderQueue.h"

class QelRenderQueueMgr {
public:
    QelRenderQueueMgr();
    virtual ~QelRenderQueueMgr();
    QelRenderQueueMgr(const QelRenderQueueMgr&) = delete;
    QelRenderQueueMgr& operator=(const QelRenderQueueMgr&) = delete;
    static QelRenderQueueMgr* GetInstance();

    // The queue of the id, made when it has none; null when it could not be allocated.
    QelRenderQueue* GetRenderQueue(uint32_t id);
    size_t GetQueueCount() const { return m_Queues.size(); }

private:
    std::map<uint32_t, std::unique_ptr<QelRenderQueue>> m_Queues;
};
