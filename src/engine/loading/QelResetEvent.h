#pragma once
// The reset event (type 3): the loader consumes it without running it, by emptying its
// queue and setting its reset-done event. Named "BgResetEvent_%d" from a process-wide
// counter.
#include "engine/loading/QelRscMsgEvent.h"

class QelResetEvent : public QelRscMsgEvent {
public:
    QelResetEvent();
    void LogPush() override;
};
