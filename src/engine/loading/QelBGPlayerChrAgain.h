#pragma once
// A player character's follow-up request: the target's SecondBGLoading, while the zone's lookup still finds the target under its id.
#include "engine/loading/QelBGChrBase.h"

class QelBGPlayerChrAgain : public QelBGChrBase {
public:
    QelBGPlayerChrAgain();
    void LogPush() override;
    void LogPop() override;
    bool Execute() override;
};
