#pragma once
// The system-memory update event (type 5): when the loader reaches it, message 0x428 goes
// to the render device's window, telling the game flow that the loads queued before it
// are done. Named "BgSMemEvent_%d" from a process-wide counter.
#include "engine/loading/QelRscMsgEvent.h"

class QelSMemEvent : public QelRscMsgEvent {
public:
    static constexpr uint32_t kMessage = 0x428;

    QelSMemEvent();
    void LogPush() override;
};
