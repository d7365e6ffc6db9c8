#pragma once
// A terrain request: the target loads the request's file (QelRsc::Load) on the loader thread.
#include "common/thread/QelThreadLock.h"
#include "engine/loading/QelBGEntity.h"

class QelBGTerrain : public QelBGEntity, public QelThreadLock {
public:
    QelBGTerrain();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;
};
