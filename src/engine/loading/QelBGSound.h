#pragma once
// A sound request: kept for the kind code; running it does nothing.
#include "common/thread/QelThreadLock.h"
#include "engine/loading/QelBGEntity.h"

class QelBGSound : public QelBGEntity, public QelThreadLock {
public:
    QelBGSound();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;
};
