#pragma once
// The base of the requests that are signals rather than loads: running one posts its
// message id (both parameters 0) to the render device's window, under the request's own
// lock. The window procedure hands 0x428 to the current game flow's system-memory handler;
// that is how the main thread learns that the loader has reached the request.
#include <cstdint>

#include "common/thread/QelThreadLock.h"
#include "engine/loading/QelRscEvent.h"

class QelRscMsgEvent : public QelRscEvent, public QelThreadLock {
public:
    QelRscMsgEvent(int32_t type, uint32_t message) : QelRscEvent(type), m_dwMessage(message) {}

    bool Execute() override;
    uint32_t GetMessage() const { return m_dwMessage; }

protected:
    uint32_t m_dwMessage;
};

// Posts `message` with both parameters 0 to the render device's window; nothing while
// there is none (a failed post is ignored).
void QelPostToRenderWindow(uint32_t message);
