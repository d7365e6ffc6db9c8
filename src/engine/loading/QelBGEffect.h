#pragma once
// An effect request: kept for the kind code; running it does nothing.
#include "common/thread/QelThreadLock.h"
#include "engine/loading/QelBGEntity.h"

class QelBGEffect : public QelBGEntity, public QelThreadLock {
public:
    QelBGEffect();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;
};
