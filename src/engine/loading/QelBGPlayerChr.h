#pragma once
// A player character request: the target's PostBGLoading, while the zone's lookup still finds the target under its id.
#include "engine/loading/QelBGChrBase.h"

class QelBGPlayerChr : public QelBGChrBase {
public:
    QelBGPlayerChr();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;

protected:
    // The non-player kind runs the same way under its own code.
    explicit QelBGPlayerChr(int32_t kind) : QelBGChrBase(kind) {}
};
